// A project to export, made at test time with ffmpeg, and an export of it
// run to its end on the test's main thread.
#pragma once

#include "support/MediaCheck.h"
#include "support/TestEnv.h"
#include "project/ProjectTestSupport.h"
#include "scene/LogText.h"

#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "project/ProjectManager.h"
#include "render/Renderer.h"
#include "scene/Scene3D.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace daderuz::test {

struct ExportProject {
    std::filesystem::path folder;

    // A project folder named `name` with a description and empty event files.
    static ExportProject make(const std::string& name)
    {
        ExportProject p{makeTempFolder("export-" + name)};
        EXPECT_TRUE(project::ProjectManager::shared().writeInitialProjectInfo(p.folder).has_value());
        for (const char* file : {"recorded_output_mouse.json", "recorded_output_keyboard.json"}) {
            std::FILE* f = std::fopen((p.folder / file).c_str(), "w");
            std::fputs("[]", f);
            std::fclose(f);
        }
        return p;
    }

    // `source`: a lavfi video source with its size and rate, e.g. "testsrc2=s=1280x720:r=60".
    void screen(const std::string& source, double seconds) const { movie("recorded_output.mp4", source, seconds); }
    void camera(const std::string& source, double seconds) const
    {
        movie("recorded_output_camera.mp4", source, seconds);
    }
    void movie(const char* file, const std::string& source, double seconds) const
    {
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' -t " +
                                std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                                quoted(folder / file);
        EXPECT_EQ(run(cmd), 0) << cmd;
    }
    // `expression`: an aevalsrc expression of t, e.g. "0.25*sin(2*PI*1000*t)".
    void sound(const char* file, const std::string& expression, double seconds) const
    {
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=" + expression +
                                ":s=44100:c=stereo' -t " + std::to_string(seconds) + " -c:a aac -b:a 256k " +
                                quoted(folder / file);
        EXPECT_EQ(run(cmd), 0) << cmd;
    }
};

struct ExportRun {
    base::VoidResult result;
    bool ended = false;
    bool callbackCalled = false;
    std::string identifier;
    std::string completeIdentifier; // of the "VideoProcessingComplete" that carried it
    std::string completeError;
    int progressPosts = 0;
    double lastProgress = 0;
    bool observed = false;                // an ExportObserver watches it
    std::atomic<bool> completeSeen{false}; // set after the two fields above
};

// The editor's scene of `folder`, its settings edited, and its export copy.
// `freshRecording`: the editor of a just-recorded project (automatic zoom
// blocks), else of one opened from its description.
inline std::unique_ptr<scene::Scene3D> exportCopy(const std::filesystem::path& folder,
                                                  const std::function<void(project::SceneConfig&)>& edit = {},
                                                  bool freshRecording = false)
{
    testing::internal::CaptureStdout();
    auto editor = freshRecording ? std::make_unique<scene::Scene3D>(folder)
                                 : std::make_unique<scene::Scene3D>(folder, std::optional<std::filesystem::path>{});
    project::SceneConfig config = editor->snapshot();
    if (edit)
        edit(config);

    auto copy = std::make_unique<scene::Scene3D>(config, editor->videoConfig(), folder);
    (void)testing::internal::GetCapturedStdout();
    return copy;
}

// Starts an export; `pump` until it ended.
inline std::shared_ptr<render::Renderer> startExport(ExportRun& run, std::unique_ptr<scene::Scene3D> scene,
                                                     render::Renderer::Size size, float fps,
                                                     const std::filesystem::path& out,
                                                     render::ExportRendererOptions options = {})
{
    const auto& config = *scene->videoConfig();
    auto settings = render::ExportSettings::make(out, size, {config.inputWidth(), config.inputHeight()}, fps, 0.7);
    EXPECT_TRUE(settings.has_value()) << (settings ? "" : settings.error().describe());
    if (!settings)
        return nullptr;
    auto made = render::Renderer::create(std::move(scene), *settings, std::move(options));
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().describe());
    if (!made)
        return nullptr;
    auto renderer = *made;
    run.identifier = renderer->identifier();
    auto* r = &run;
    renderer->setFinished([r](const base::VoidResult& outcome) {
        r->result = outcome;
        r->ended = true;
    });
    (void)renderer->startProcessing([r] { r->callbackCalled = true; });
    return renderer;
}

// Runs the main thread's events until every run ended (a generous cap so a
// hang fails instead of blocking the suite).
inline void pumpUntilEnded(std::initializer_list<ExportRun*> runs)
{
    QElapsedTimer timer;
    timer.start();
    auto allEnded = [&] {
        for (auto* r : runs)
            if (!r->ended || (r->observed && !r->completeSeen.load()))
                return false;
        return true;
    };
    while (!allEnded() && timer.elapsed() < 300'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(allEnded()) << "an export did not end";
}

// Observes the export notifications for `run`'s identifier only.
struct ExportObserver {
    explicit ExportObserver(ExportRun& run)
    {
        auto& center = base::NotificationCenter::defaultCenter();
        auto* r = &run;
        run.observed = true;
        progress = center.addObserver(base::notifications::kVideoProcessingProgress,
                                      base::NotificationCenter::Delivery::PostingThread,
                                      [r](const base::Notification& n) {
                                          if (n.userInfo.value(base::notifications::kIdentifierKey).toString().toStdString() !=
                                              r->identifier)
                                              return;
                                          ++r->progressPosts;
                                          r->lastProgress = n.userInfo.value("progress").toDouble();
                                      });
        complete = center.addObserver(base::notifications::kVideoProcessingComplete,
                                      base::NotificationCenter::Delivery::PostingThread,
                                      [r](const base::Notification& n) {
                                          const std::string id =
                                              n.userInfo.value(base::notifications::kIdentifierKey).toString().toStdString();
                                          if (id != r->identifier)
                                              return;
                                          r->completeIdentifier = id;
                                          r->completeError = n.userInfo.value("error").toString().toStdString();
                                          r->completeSeen.store(true);
                                      });
    }
    base::NotificationCenter::Token progress;
    base::NotificationCenter::Token complete;
};

} // namespace daderuz::test
