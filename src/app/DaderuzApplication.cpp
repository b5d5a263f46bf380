#include "app/DaderuzApplication.h"

#include "base/Log.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QWidget>

namespace daderuz::app {

DaderuzApplication::DaderuzApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Every window carries the application's icon, the desktop entry's.
    setWindowIcon(QIcon(QStringLiteral(":/icons/daderuz.svg")));
}

bool DaderuzApplication::notify(QObject* receiver, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && routeEditKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QApplication::notify(receiver, event);
}

void DaderuzApplication::quitApplication()
{
    LOGI("Quitting");
    // QCoreApplication::quit() would first send every window a close event
    // and give up when one refuses (an editor with unsaved changes); exit()
    // leaves every event loop, nested ones included, as asked.
    QCoreApplication::exit(0);
}

bool DaderuzApplication::sendAction(const char* action)
{
    const QByteArray signature = QByteArray(action) + "()";
    for (QWidget* w = QApplication::focusWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QMetaObject* meta = w->metaObject();
        const int index = meta->indexOfMethod(signature.constData());
        if (index < 0 || !w->isEnabled())
            continue;
        const QMetaMethod method = meta->method(index);
        if (method.methodType() != QMetaMethod::Slot && method.methodType() != QMetaMethod::Method)
            continue;
        if (method.invoke(w, Qt::DirectConnection))
            return true;
    }
    return false;
}

bool DaderuzApplication::routeEditKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (!(mods & Qt::ControlModifier))
        return false;
    const int key = event.key();
    if (key < Qt::Key_A || key > Qt::Key_Z)
        return false;
    const bool shift = mods & Qt::ShiftModifier;
    const char letter = static_cast<char>((shift ? 'A' : 'a') + (key - Qt::Key_A));

    if (shift && letter == 'Z' && sendAction("redo"))
        return true;
    switch (letter) {
    case 'x':
        return sendAction("cut");
    case 'c':
        return sendAction("copy");
    case 'v':
        return sendAction("paste");
    case 'z':
        return sendAction("undo");
    case 'a':
        return sendAction("selectAll");
    default:
        return false;
    }
}

} // namespace daderuz::app
