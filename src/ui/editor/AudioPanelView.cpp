/*
 * Builds the audio sidebar panel from the document's settings and keeps it in step with them. The
 * constructor makes one section per recorded track through makeSection(), or the "no audio" label
 * when there is no track. It then calls refresh() once to show the current values. Each section's
 * switch and slider send requests to the document. Its watches on the mute and volume settings
 * call refresh(), which writes the values back into the widgets.
 */
#include "ui/editor/AudioPanelView.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/ControlSliderView.h"
#include "ui/editor/EditorDocument.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace daderuz::ui {

using project::SceneSetting;

AudioPanelView::AudioPanelView(EditorDocument& document, QWidget* parent) : QWidget(parent), m_document(document)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(sidebar::makeHeading("audio"));
    // A project with neither track gets only the label, and both sections keep null widgets.
    if (document.hasMicrophoneAudio() || document.hasSystemAudio()) {
        if (document.hasMicrophoneAudio()) {
            m_microphone = makeSection<SceneSetting::isMicrophoneMuted, SceneSetting::microphoneVolume>(
                "mic.fill", "microphone");
            column->addWidget(m_microphone.widget);
        }
        if (document.hasSystemAudio()) {
            m_systemAudio = makeSection<SceneSetting::isSystemAudioMuted, SceneSetting::systemAudioVolume>(
                "speaker.wave.2.fill", "system_audio");
            column->addWidget(m_systemAudio.widget);
        }
    } else {
        m_noAudio = sidebar::secondary(sidebar::localizedLabel("no_audio_recording", bodyFont()));
        column->addWidget(m_noAudio);
    }
    column->addStretch(1);
    refresh();
}

template <SceneSetting Muted, SceneSetting Volume>
AudioPanelView::Section AudioPanelView::makeSection(const char* symbol, const char* titleKey)
{
    const auto& muted = m_document.settings().published<Muted>();
    const auto& volume = m_document.settings().published<Volume>();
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
    // The switch shows the track as on, so it sends the opposite of its state as the mute setting.
    connect(section.toggle, &QAbstractButton::toggled, this,
            [this](bool on) { m_document.request<Muted>(!on); });

    // The slider reads the setting through a reference into the document's settings, so the
    // document must outlive the panel.
    section.volume = new ControlSliderView(
        QString(), 0, 1, 0.01, "%.2f", [&volume] { return static_cast<double>(volume.get()); },
        [this](double v) { m_document.request<Volume>(static_cast<float>(v)); });
    project::LanguageManager::observeLanguage(section.volume, [slider = section.volume] {
        slider->setTitle(project::localized(QStringLiteral("volume")));
    });
    stack->addWidget(section.volume);

    // A change to either setting refreshes both sections, not only this one.
    m_watch.onChange(muted, [this] { refresh(); });
    m_watch.onChange(volume, [this] { refresh(); });
    return section;
}

void AudioPanelView::refresh()
{
    const auto show = [](const Section& section, bool muted) {
        if (!section.widget)
            return;
        // Without the blocker, setChecked() would emit toggled and send the shown value straight
        // back to the document as a new mute request.
        const QSignalBlocker quiet(section.toggle);
        section.toggle->setChecked(!muted);
        section.volume->setVisible(!muted);
        section.volume->refresh();
    };
    show(m_microphone, m_document.settings().isMicrophoneMuted.get());
    show(m_systemAudio, m_document.settings().isSystemAudioMuted.get());
}

} // namespace daderuz::ui
