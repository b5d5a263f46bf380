#include "ui/editor/AudioPanelView.h"

#include "project/LanguageManager.h"
#include "scene/Scene3D.h"
#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/ControlSliderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace daderuz::ui {

AudioPanelView::AudioPanelView(scene::Scene3D& scene, QWidget* parent) : QWidget(parent), m_scene(scene)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(sidebar::makeHeading("audio"));
    if (scene.hasMicrophoneAudio.get() || scene.hasSystemAudio.get()) {
        if (scene.hasMicrophoneAudio.get()) {
            m_microphone = makeSection("mic.fill", "microphone", scene.isMicrophoneMuted, scene.microphoneVolume);
            column->addWidget(m_microphone.widget);
        }
        if (scene.hasSystemAudio.get()) {
            m_systemAudio = makeSection("speaker.wave.2.fill", "system_audio", scene.isSystemAudioMuted,
                                        scene.systemAudioVolume);
            column->addWidget(m_systemAudio.widget);
        }
    } else {
        m_noAudio = sidebar::secondary(sidebar::localizedLabel("no_audio_recording", bodyFont()));
        column->addWidget(m_noAudio);
    }
    column->addStretch(1);
    refresh();
}

AudioPanelView::Section AudioPanelView::makeSection(const char* symbol, const char* titleKey,
                                                    base::Published<bool>& muted, base::Published<float>& volume)
{
    Section section;
    section.widget = new QWidget;
    auto* stack = new QVBoxLayout(section.widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* switchRow = new QHBoxLayout;
    iconLabelContent(switchRow, symbol, titleKey);
    switchRow->addStretch(1);
    section.toggle = new SidebarSwitch;
    switchRow->addWidget(section.toggle);
    stack->addLayout(switchRow);
    connect(section.toggle, &QAbstractButton::toggled, this, [&muted](bool on) { muted.set(!on); });

    section.volume = new ControlSliderView(
        QString(), 0, 1, 0.01, "%.2f", [&volume] { return static_cast<double>(volume.get()); },
        [&volume](double v) { volume.set(static_cast<float>(v)); });
    project::LanguageManager::observeLanguage(section.volume, [slider = section.volume] {
        slider->setTitle(project::localized(QStringLiteral("volume")));
    });
    stack->addWidget(section.volume);

    m_watch.onChange(muted, [this] { refresh(); });
    m_watch.onChange(volume, [this] { refresh(); });
    return section;
}

void AudioPanelView::refresh()
{
    const auto show = [](const Section& section, bool muted) {
        if (!section.widget)
            return;
        const QSignalBlocker quiet(section.toggle);
        section.toggle->setChecked(!muted);
        section.volume->setVisible(!muted);
        section.volume->refresh();
    };
    show(m_microphone, m_scene.isMicrophoneMuted.get());
    show(m_systemAudio, m_scene.isSystemAudioMuted.get());
}

} // namespace daderuz::ui
