// The pause switch of the running recording: shown by the recording controls,
// obeyed by every capture path.
//
// isPaused() may be read from any thread (an atomic); it changes only on the
// main thread. setPaused() queues the assignment on the main thread and
// returns before the value changes, also when called there, so a capture path
// may see a new value one sample late. The recording control bar writes the
// property directly through its binding (setIsPaused, main thread).
// isPausedChanged() is emitted on the main thread when the value changes.
#pragma once

#include <QObject>

#include <atomic>

namespace daderuz::record {

class RecordingPauseState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)

public:
    // Created on first use, kept for the life of the process, living on the
    // main thread.
    static RecordingPauseState& shared();

    explicit RecordingPauseState(QObject* parent = nullptr) : QObject(parent) {}

    // Thread-safe.
    [[nodiscard]] bool isPaused() const { return m_isPaused.load(); }

    // Thread-safe: schedules the assignment on the main thread.
    void setPaused(bool paused);

    // Main thread only: assigns at once.
    void setIsPaused(bool paused);

signals:
    void isPausedChanged(bool isPaused);

private:
    std::atomic<bool> m_isPaused{false};
};

} // namespace daderuz::record
