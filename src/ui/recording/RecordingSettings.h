// The main window's device section: camera, microphone and system audio,
// each a status symbol (accent while on, secondary while off) beside a
// picker whose first entry is "off". Choices go to the device services,
// never into the window's state directly; the pickers take no choice while
// the window is not idle.
//
// Main thread only.
#pragma once

#include <QWidget>

class QLabel;

namespace daderuz::ui {

class MainWindowViewModel;
class PickerRow;

class RecordingSettings : public QWidget {
    Q_OBJECT
public:
    explicit RecordingSettings(MainWindowViewModel& model, QWidget* parent = nullptr);

    [[nodiscard]] PickerRow* cameraRow() const { return m_camera; }
    [[nodiscard]] PickerRow* microphoneRow() const { return m_microphone; }
    [[nodiscard]] PickerRow* systemAudioRow() const { return m_systemAudio; }

private:
    void rebuild();

    MainWindowViewModel& m_model;
    QLabel* m_title;
    PickerRow* m_camera;
    PickerRow* m_microphone;
    PickerRow* m_systemAudio;
};

} // namespace daderuz::ui
