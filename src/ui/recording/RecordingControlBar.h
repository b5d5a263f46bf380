// The floating strip shown while recording (50 x 300): stop, pause or
// continue, the elapsed time, and delete (discards the recording without
// asking). The window registry hosts it in the borderless window
// "recordingControlBar" and lets the user drag it by its background.
//
// Every control goes through RecordingControls: the recording engine and the
// recording state manager in the application, a double in tests. Stop and
// delete show a spinner and stay disabled until the engine closes the bar;
// when the engine reports a failure, the failure is logged and the control
// keeps its spinner. The pause control shows the shared pause state, whoever
// changed it (the bar or the "pauseResume" shortcut). The time is read from
// the engine's elapsed-time text once a second while the bar is shown.
//
// Main thread only. The engine's completions reach the bar on the main
// thread, also after the bar is gone (they then only log).
#pragma once

#include "base/Result.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

namespace daderuz::record {
class RecordingPauseState;
}

namespace daderuz::ui {

class FormatTimeView;
class RecordingControlButton;

// What the bar needs of the recording engine.
struct RecordingControls {
    using Completion = std::function<void(const base::VoidResult& outcome)>;
    // Asynchronous; the completion runs on the main thread.
    std::function<void(Completion)> stopRecording;
    std::function<void(Completion)> cancelRecording;
    std::function<void()> togglePause;
    // "HH:MM:SS" of the running recording.
    std::function<QString()> formattedElapsedTime;

    // The shared engine and recording state manager.
    [[nodiscard]] static RecordingControls shared();
};

class RecordingControlBar : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{50, 300};
    static constexpr int kTickIntervalMs = 1000;
    static constexpr int kCornerRadius = 12;

    // On the shared engine and pause state.
    explicit RecordingControlBar(const QString& recordingTime, QWidget* parent = nullptr);
    RecordingControlBar(const QString& recordingTime, RecordingControls controls,
                        record::RecordingPauseState& pauseState, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return kIdealSize; }

    [[nodiscard]] const QString& recordingTime() const { return m_recordingTime; }
    [[nodiscard]] bool isStopLoading() const { return m_isStopLoading; }
    [[nodiscard]] bool isPauseLoading() const { return m_isPauseLoading; }
    [[nodiscard]] bool isCancelLoading() const { return m_isCancelLoading; }

    [[nodiscard]] RecordingControlButton* stopButton() const { return m_stop; }
    [[nodiscard]] RecordingControlButton* pauseButton() const { return m_pause; }
    [[nodiscard]] RecordingControlButton* deleteButton() const { return m_delete; }
    [[nodiscard]] FormatTimeView* timeView() const { return m_timeView; }
    [[nodiscard]] const QTimer& timer() const { return m_timer; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    void stop();
    void togglePause();
    void cancel();
    void setStopLoading(bool loading);
    void setCancelLoading(bool loading);
    void showPauseState();
    void rebuildTexts();

    RecordingControls m_controls;
    record::RecordingPauseState& m_pauseState;
    QString m_recordingTime;
    QTimer m_timer;
    bool m_isStopLoading = false;
    bool m_isPauseLoading = false;
    bool m_isCancelLoading = false;

    RecordingControlButton* m_stop;
    RecordingControlButton* m_pause;
    RecordingControlButton* m_delete;
    QLabel* m_timeCaption;
    FormatTimeView* m_timeView;
};

} // namespace daderuz::ui
