// Projects for the sidebar's tests, made with ffmpeg once per test program,
// each test making its own scene of one of them (tests/support/RedrawCounter
// stands in for the preview); and small helpers to drive the panels' controls.
#pragma once

#include "base/EventPump.h"
#include "project/LanguageManager.h"
#include "project/ProjectInfo.h"
#include "render/ExportFixture.h"
#include "scene/Scene3D.h"
#include "support/RedrawCounter.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/SidebarControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

namespace daderuz::test {

enum class PanelProject {
    screenOnly,      // a 320x180 screen movie, nothing else
    everything,      // with a camera movie, microphone and system audio
    systemAudioOnly, // with system audio only
    areaRecording,   // a screen movie of an area recording
};

inline const std::filesystem::path& panelProjectFolder(PanelProject kind)
{
    static std::map<PanelProject, std::filesystem::path> made;
    if (const auto found = made.find(kind); found != made.end())
        return found->second;
    const ExportProject p = ExportProject::make("panels-" + std::to_string(static_cast<int>(kind)));
    p.screen("testsrc2=s=320x180:r=30", 2);
    if (kind == PanelProject::everything) {
        p.camera("testsrc=s=160x120:r=30", 2);
        p.sound("recorded_output_mic.m4a", "0.25*sin(2*PI*1000*t)", 4);
    }
    if (kind == PanelProject::everything || kind == PanelProject::systemAudioOnly)
        p.sound("recorded_output_system.m4a", "0.25*sin(2*PI*500*t)", 4);
    if (kind == PanelProject::areaRecording) {
        auto info = project::ProjectInfo::read(p.folder);
        EXPECT_TRUE(info.has_value());
        if (info) {
            info->recordMetaData = project::RecordMetaData{{320, 180}, 1, project::StreamType::area};
            EXPECT_TRUE(info->write(p.folder).has_value());
        }
    }
    return made[kind] = p.folder;
}

// A fresh editor scene of the project (the scene's chatter on standard
// output left out).
inline std::unique_ptr<scene::Scene3D> makePanelScene(PanelProject kind)
{
    const auto& folder = panelProjectFolder(kind);
    testing::internal::CaptureStdout();
    auto scene = std::make_unique<scene::Scene3D>(folder);
    (void)testing::internal::GetCapturedStdout();
    return scene;
}

// A click as the user makes it, on the middle of `button`.
inline void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    button->click();
}

// The slider dragged to `position` (one movement).
inline void moveTo(ui::RangeSlider* slider, int position)
{
    slider->setSliderDown(true);
    slider->setValue(position);
    slider->setSliderDown(false);
}

// Runs queued work and the scene's delayed redraws due within `ms`.
inline void settle(int ms) { pumpUntil([] { return false; }, ms); }

// The interface language for one test, English unless given.
struct LanguageScope {
    explicit LanguageScope(project::AppLanguage language = project::AppLanguage::english)
    {
        project::LanguageManager::shared().setSelectedLanguage(language);
    }
    ~LanguageScope() { project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english); }
};

// The texts `panel` shows, top to bottom.
inline QStringList shownTexts(QWidget& panel)
{
    QStringList texts;
    for (QLabel* label : panel.findChildren<QLabel*>())
        if (label->isVisibleTo(&panel) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Saves `w` as <name>.png in $DADERUZ_SCREENSHOT_DIR when that is set.
inline void shoot(QWidget& w, const QString& name)
{
    drainEvents();
    if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
        w.grab().save(dir + QStringLiteral("/panels-") + name + QStringLiteral(".png"));
}

} // namespace daderuz::test
