// Test doubles of the input platform pieces: events, cursors and carets
// played from a script instead of read from a window system.
//
// ScriptedInputListener delivers each play() synchronously on the calling
// thread, as if it were the listener's thread; start() can be made to fail
// and die() plays a broken connection. ScriptedCursorSource answers the
// cursor last set. ScriptedCaretLocator answers the focus last set.
// Thread-safe where the interfaces they stand for are.
#pragma once

#include "platform/CaretLocator.h"
#include "platform/CursorSource.h"
#include "platform/InputListener.h"

#include <mutex>
#include <optional>

namespace daderuz::platform::null {

class ScriptedInputListener final : public InputListener {
public:
    // The next start() fails with this error.
    void failStartWith(base::Error error) { m_startError = std::move(error); }

    [[nodiscard]] base::VoidResult start(EventHandler onEvent, DeathHandler onDied) override;
    void stop() override;
    [[nodiscard]] std::optional<InputEvent> startPosition() const override;
    // What startPosition() answers after the next start (none: nothing).
    void setStartPosition(std::optional<InputEvent> at);

    // Delivers an event when started and not stopped or dead; false otherwise.
    bool play(const InputEvent& event);
    // Plays a broken connection: onDied runs once, no event follows.
    void die(const base::Error& error);

    [[nodiscard]] bool isRunning() const;

private:
    std::optional<base::Error> m_startError;
    mutable std::mutex m_mutex;
    EventHandler m_onEvent;
    DeathHandler m_onDied;
    bool m_running = false;
    std::optional<InputEvent> m_startPosition;
};

class ScriptedCursorSource final : public CursorSource {
public:
    [[nodiscard]] base::VoidResult start() override { return {}; }
    void stop() override {}
    [[nodiscard]] std::shared_ptr<const CursorImage> current() const override;
    void setCurrent(std::shared_ptr<const CursorImage> image);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const CursorImage> m_current;
};

class ScriptedCaretLocator final : public CaretLocator {
public:
    [[nodiscard]] std::optional<FocusedText> focusedText() override;
    void setFocusedText(std::optional<FocusedText> focus);
    [[nodiscard]] int calls() const;

private:
    mutable std::mutex m_mutex;
    std::optional<FocusedText> m_focus;
    int m_calls = 0;
};

} // namespace daderuz::platform::null
