/*
 * Filters every key press of the application through one callback, which start() installs on the
 * application object and stop() or the destructor removes. The filter remembers the last press and
 * what was decided for it, so a press that Qt passes up to parent widgets is decided only once. A
 * replacement event sent in the press's place passes through the filter without reaching the
 * callback again.
 */
#include "ui/timeline/KeyEventHandler.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace daderuz::ui::timeline {

KeyEventHandler::KeyEventHandler(QObject* parent) : QObject(parent) {}

KeyEventHandler::~KeyEventHandler() { stop(); }

void KeyEventHandler::start(Callback callback)
{
    m_callback = std::move(callback);
    // The callback is replaced even when the handler is already started or when no application
    // exists; in the second case nothing is watched.
    if (m_started || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_started = true;
}

void KeyEventHandler::stop()
{
    if (!m_started)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_started = false;
    // The last press is forgotten, so a press after a new start is decided afresh.
    m_lastEvent = nullptr;
}

bool KeyEventHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_callback)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt hands an unhandled press on to the receiver's parents as the same
    // event; the callback decides once.
    if (event == m_lastEvent && key->timestamp() == m_lastTimestamp)
        return m_lastSwallowed;
    m_lastEvent = event;
    m_lastTimestamp = key->timestamp();
    QKeyEvent* answer = m_callback(key);
    // A null answer and a replacement both swallow the original press; only returning the same
    // event lets it continue.
    m_lastSwallowed = answer != key;
    if (answer && answer != key) {
        m_lastEvent = answer; // its own delivery passes through here
        m_lastTimestamp = answer->timestamp();
        m_lastSwallowed = false;
        QCoreApplication::sendEvent(watched, answer);
        return true;
    }
    return m_lastSwallowed;
}

} // namespace daderuz::ui::timeline
