// The area control bar: the 600 x 36 strip beside the rectangle the area
// selector draws. It shows and takes the rectangle's size in points (a typed
// width or height applies on Return; leaving the field discards the typing),
// locks the rectangle to an aspect ratio, chooses camera and microphone and
// switches system audio, starts the recording of the area, or abandons the
// selection.
//
// The selector feeds the bar the rectangle's size (updateSize) after every
// change and receives typed sizes and ratio choices through the bar's resize
// callback; it answers each by resizing the rectangle within the screen and
// calling updateSize with the result. The bar's texts are looked up once,
// when it is built.
//
// Start: startRequested() is emitted at the press (the shaped overlay's input
// window lets go then), the recording control bar opens on the area's display, then the
// recording engine starts with an area request for selectedScreenArea. Once
// the engine has answered, the strip closes and the overlay lets clicks
// through for the rest of the recording. A start the engine refuses (for a
// reason other than a recording already running) closes the control bar, the
// strip and the overlay and runs the start-up routing, so no click-through
// overlay is left stranded.
//
// AreaControlBarWindow hosts the bar: a frameless panel one level above the
// overlay (26), shown on every workspace, that takes the keyboard for the
// size fields. While it is open, Escape (not its repeats) closes the strip and
// the overlay and runs the start-up routing.
//
// Main thread only.
#pragma once

#include "base/NotificationCenter.h"
#include "base/Result.h"
#include "record/RecordingConfig.h"
#include "ui/recording/AreaDevices.h"
#include "ui/recording/AreaSelection.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace daderuz::ui {

// Starts the engine with a request; the completion runs on the main thread.
using AreaRecordingStarter =
    std::function<void(const record::RecordingConfig&, std::function<void(const base::VoidResult&)>)>;
// The shared recording engine's start.
[[nodiscard]] AreaRecordingStarter engineAreaRecordingStarter();

// Closes the strip and the overlay, sets the arrow cursor and runs the
// start-up routing: Escape and the close button.
void abandonAreaSelection();

// Consumes a key press of Escape that is not a repeat, anywhere in the
// application, and runs `action`; every other key, and an Escape that
// closes an open menu or pop-up list, passes on. Lives as long as its parent.
class EscapeMonitor : public QObject {
    Q_OBJECT
public:
    EscapeMonitor(std::function<void()> action, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_action;
};

class AreaControlBar : public QWidget {
    Q_OBJECT
public:
    using ResizeHandler = std::function<void(int64_t width, int64_t height, std::optional<double> ratio)>;

    static constexpr QSize kSize{600, 36};

    AreaControlBar(int64_t width, int64_t height, ResizeHandler onResize, AreaDevices devices = AreaDevices::shared(),
                   AreaRecordingStarter starter = engineAreaRecordingStarter(), QWidget* parent = nullptr);

    [[nodiscard]] int64_t areaWidth() const { return m_width; }
    [[nodiscard]] int64_t areaHeight() const { return m_height; }
    [[nodiscard]] AspectRatio selectedRatio() const { return m_selectedRatio; }

    // The rectangle's size: when either side differs from the stored one,
    // both are stored and both fields rewritten; the same size again leaves
    // the fields (and an edit in progress) alone.
    void updateSize(int64_t width, int64_t height);
    void applyAspectRatio(AspectRatio ratio);
    // The pop-up's choice by index; outside 0...5 nothing changes.
    void ratioChanged(int index);
    void startRecording();
    void closeWindows();

    // The device menus as they pop up (built anew on each press).
    [[nodiscard]] QMenu* buildCameraMenu();
    [[nodiscard]] QMenu* buildMicrophoneMenu();
    void toggleSystemAudio();

    void updateCameraButton();
    void updateMicrophoneButton();
    void updateSystemAudioButton();

    [[nodiscard]] QLineEdit* widthField() const { return m_widthField; }
    [[nodiscard]] QLineEdit* heightField() const { return m_heightField; }
    [[nodiscard]] QComboBox* ratioPopup() const { return m_ratioPopup; }
    [[nodiscard]] QPushButton* recordButton() const { return m_recordButton; }
    [[nodiscard]] QPushButton* closeButton() const { return m_closeButton; }
    [[nodiscard]] QToolButton* cameraButton() const { return m_cameraButton; }
    [[nodiscard]] QToolButton* microphoneButton() const { return m_microphoneButton; }
    [[nodiscard]] QToolButton* systemAudioButton() const { return m_systemAudioButton; }

    [[nodiscard]] QSize sizeHint() const override { return kSize; }

signals:
    // A start of the area's recording was asked for, before the engine has
    // answered: what takes the pointer for the selection lets go at once.
    void startRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUI();
    void widthChanged();
    void heightChanged();
    // The end of an edit in a size field, by Return (`confirmed`) or by
    // leaving it: writes "textField: " and the field to standard output,
    // applies a confirmed value, then shows the stored value in the field.
    void endEditing(QLineEdit* field, bool confirmed);
    void popUp(QMenu* menu, QToolButton* button);
    static void setDeviceButton(QToolButton* button, const char* symbol, bool on);

    int64_t m_width;
    int64_t m_height;
    AspectRatio m_selectedRatio = AspectRatio::free;
    ResizeHandler m_onResize;
    AreaDevices m_devices;
    AreaRecordingStarter m_starter;

    QLineEdit* m_widthField = nullptr;
    QLineEdit* m_heightField = nullptr;
    QComboBox* m_ratioPopup = nullptr;
    QPushButton* m_recordButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QToolButton* m_cameraButton = nullptr;
    QToolButton* m_microphoneButton = nullptr;
    QToolButton* m_systemAudioButton = nullptr;
};

class AreaControlBarWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLevel = 26;

    // `contentRect`: the panel's size (0, 0, 600, 36).
    AreaControlBarWindow(int64_t width, int64_t height, AreaControlBar::ResizeHandler onResize,
                         const QRectF& contentRect, AreaDevices devices = AreaDevices::shared(),
                         AreaRecordingStarter starter = engineAreaRecordingStarter());

    [[nodiscard]] AreaControlBar* controlBar() const { return m_controlBar; }

    // Places the panel beside `selection` (screen coordinates, y up), on the
    // screen of the active window, else the primary one.
    void updatePosition(const QRectF& selection);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AreaControlBar* m_controlBar;
    EscapeMonitor* m_keyboardMonitor;
};

} // namespace daderuz::ui
