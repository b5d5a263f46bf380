/*
 * Keeps the pause flag in an atomic and routes each change through the main thread.
 * isPausedChanged is emitted only when the value actually changes.
 */
#include "record/RecordingPauseState.h"

#include "base/Log.h"
#include "base/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace daderuz::record {

RecordingPauseState& RecordingPauseState::shared()
{
    // Never deleted. It is moved to the application's thread only if a QCoreApplication exists at
    // first use.
    static RecordingPauseState* instance = [] {
        auto* state = new RecordingPauseState();
        if (QCoreApplication* app = QCoreApplication::instance())
            state->moveToThread(app->thread());
        return state;
    }();
    return *instance;
}

void RecordingPauseState::setPaused(bool paused)
{
    // The QPointer makes the queued call do nothing if the object is gone by the time it runs.
    QPointer<RecordingPauseState> self(this);
    base::runOnMain([self, paused] {
        if (self)
            self->setIsPaused(paused);
    });
}

void RecordingPauseState::setIsPaused(bool paused)
{
    if (!base::isMainThread())
        LOGW("RecordingPauseState::setIsPaused called off the main thread");
    // exchange returns the old value, so setting the same value twice emits once.
    if (m_isPaused.exchange(paused) != paused)
        emit isPausedChanged(paused);
}

} // namespace daderuz::record
