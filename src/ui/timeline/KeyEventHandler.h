// Watches the key presses of the whole application while started: every key
// press goes to the callback first, which answers the event to deliver (the
// same one, or another in its place) or null to swallow the press.
//
// start() installs the watch, stop() removes it; destroying the handler
// stops it and drops the callback. Starting again while started replaces the
// callback and keeps the one watch. A press that Qt hands on from a widget
// to its parents reaches the callback once.
//
// Nothing in the application makes one yet; it is there for views that need
// keys without holding the focus. Main thread only.
#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

namespace daderuz::ui::timeline {

class KeyEventHandler : public QObject {
    Q_OBJECT
public:
    // The event to deliver, or null to swallow the press. An event other than
    // the one given is delivered to the same receiver in its place; it must
    // stay alive until the callback is called again.
    using Callback = std::function<QKeyEvent*(QKeyEvent* event)>;

    explicit KeyEventHandler(QObject* parent = nullptr);
    ~KeyEventHandler() override;

    [[nodiscard]] bool isStarted() const { return m_started; }
    [[nodiscard]] const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }

    void start(Callback callback);
    void stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Callback m_callback;
    bool m_started = false;
    // The press being handed along the widget chain and what was decided for it.
    const QEvent* m_lastEvent = nullptr;
    quint64 m_lastTimestamp = 0;
    bool m_lastSwallowed = false;
};

} // namespace daderuz::ui::timeline
