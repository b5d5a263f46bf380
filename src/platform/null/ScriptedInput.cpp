/*
 * Implements the scripted input doubles: the listener stores the event and death handlers on start
 * and marks itself running, after which play and die reach the test's code through those handlers;
 * the cursor source and caret locator answer the value set last, the locator counting its queries.
 * Every member takes its object's one mutex, and handlers are always called after it is released.
 */
#include "platform/null/ScriptedInput.h"

namespace daderuz::platform::null {

base::VoidResult ScriptedInputListener::start(EventHandler onEvent, DeathHandler onDied)
{
    // A failure set by failStartWith returns before the handlers or the running flag are touched.
    if (m_startError)
        return std::unexpected(*m_startError);
    std::lock_guard lock(m_mutex);
    m_onEvent = std::move(onEvent);
    m_onDied = std::move(onDied);
    m_running = true;
    return {};
}

void ScriptedInputListener::stop()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool ScriptedInputListener::play(const InputEvent& event)
{
    // The handler is copied under the lock and called outside it, so a handler may call stop, play
    // or isRunning on this listener without deadlocking.
    EventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return false;
        handler = m_onEvent;
    }
    if (handler)
        handler(event);
    return true;
}

void ScriptedInputListener::die(const base::Error& error)
{
    DeathHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // A listener that is not running ignores die, so onDied runs at most once per start and
        // every later play answers false.
        if (!m_running)
            return;
        m_running = false;
        handler = m_onDied;
    }
    if (handler)
        handler(error);
}

std::optional<InputEvent> ScriptedInputListener::startPosition() const
{
    std::lock_guard lock(m_mutex);
    // The position set is kept while stopped but only reported while running.
    return m_running ? m_startPosition : std::nullopt;
}

void ScriptedInputListener::setStartPosition(std::optional<InputEvent> at)
{
    std::lock_guard lock(m_mutex);
    m_startPosition = std::move(at);
}

bool ScriptedInputListener::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::shared_ptr<const CursorImage> ScriptedCursorSource::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void ScriptedCursorSource::setCurrent(std::shared_ptr<const CursorImage> image)
{
    std::lock_guard lock(m_mutex);
    m_current = std::move(image);
}

std::optional<FocusedText> ScriptedCaretLocator::focusedText()
{
    std::lock_guard lock(m_mutex);
    // Every query counts, including those that answer no focus.
    ++m_calls;
    return m_focus;
}

void ScriptedCaretLocator::setFocusedText(std::optional<FocusedText> focus)
{
    std::lock_guard lock(m_mutex);
    m_focus = std::move(focus);
}

int ScriptedCaretLocator::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

} // namespace daderuz::platform::null
