// The sidebar panel of the audio tab: the project's two recorded tracks,
// microphone and system audio, each with a switch (on while the track is not
// muted) and, while it is not muted, a volume row (0 to 1 in steps of 0.01,
// "%.2f"). A track the project lacks is not offered; a project with neither
// shows "No Audio Recording".
//
// The switches and rows ask the editor's document for the mute and volume
// settings at once; the scene applies them to its preview players (and the
// export mixes with them). The panel keeps nothing of its own and follows the
// settings.
//
// Main thread only. The document must outlive the panel.
#pragma once

#include "project/SceneSettingsTable.h"
#include "ui/editor/SidebarControls.h"

#include <QWidget>

class QLabel;

namespace daderuz::ui {

class ControlSliderView;
class EditorDocument;

class AudioPanelView : public QWidget {
    Q_OBJECT
public:
    // One track's switch row and volume row.
    struct Section {
        QWidget* widget = nullptr;
        SidebarSwitch* toggle = nullptr;
        ControlSliderView* volume = nullptr;
    };

    explicit AudioPanelView(EditorDocument& document, QWidget* parent = nullptr);

    // Null widgets for a track the project lacks.
    [[nodiscard]] const Section& microphone() const { return m_microphone; }
    [[nodiscard]] const Section& systemAudio() const { return m_systemAudio; }
    // Null unless the project has neither track.
    [[nodiscard]] QLabel* noAudioText() const { return m_noAudio; }

private:
    template <project::SceneSetting Muted, project::SceneSetting Volume>
    Section makeSection(const char* symbol, const char* titleKey);
    void refresh();

    EditorDocument& m_document;
    Section m_microphone;
    Section m_systemAudio;
    QLabel* m_noAudio = nullptr;
    SceneWatch m_watch;
};

} // namespace daderuz::ui
