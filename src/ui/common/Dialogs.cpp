#include "ui/common/Dialogs.h"

#include "platform/WindowSystem.h"
#include "ui/common/KeyboardFocus.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace daderuz::ui {

namespace {

constexpr const char* kBlockingProperty = "daderuzDialogBlocking";
constexpr const char* kButtonsProperty = "daderuzDialogButtons";

QWidget* windowOf(QWidget* owner) { return owner ? owner->window() : nullptr; }

// Deleted when it closes and at a quit while it is open, owned or not (an
// owned one also goes with its owner).
void deleteWhenDone(QDialog* dialog)
{
    if (dialog->testAttribute(Qt::WA_DeleteOnClose))
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, dialog, &QObject::deleteLater);
}

// What every dialog of ours gets, whoever made it.
void adopt(QDialog* dialog, QWidget* owner, dialogs::Blocking blocking, bool deleting = true)
{
    if (deleting)
        deleteWhenDone(dialog);
    dialog->setProperty(kBlockingProperty, static_cast<int>(blocking));
    platform::WindowSystem::shared().setAsksUser(dialog, owner);
    keyboardFocus::showWithin(dialog);
}

bool throwsAway(const QMessageBox* box, const QAbstractButton* b)
{
    return b && box->buttonRole(const_cast<QAbstractButton*>(b)) == QMessageBox::DestructiveRole;
}

// The escape button: the one of RejectRole, else the only one.
QAbstractButton* escapeOf(QMessageBox* box)
{
    const QList<QAbstractButton*> all = box->buttons();
    for (QAbstractButton* b : all)
        if (box->buttonRole(b) == QMessageBox::RejectRole)
            return b;
    return all.size() == 1 ? all.front() : nullptr;
}

// The default and the escape buttons by role; a button that throws work
// away is never the default.
void nameButtons(QMessageBox* box, QPushButton* wanted)
{
    QAbstractButton* escape = box->escapeButton() ? box->escapeButton() : escapeOf(box);
    if (escape)
        box->setEscapeButton(escape);
    QPushButton* chosen = wanted && !throwsAway(box, wanted) ? wanted : nullptr;
    if (!chosen && !wanted) {
        for (QAbstractButton* b : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(b);
            if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole) {
                chosen = qobject_cast<QPushButton*>(b);
                break;
            }
        }
    }
    if (!chosen)
        chosen = qobject_cast<QPushButton*>(escape);
    if (!chosen)
        for (QAbstractButton* b : box->buttons())
            if (!throwsAway(box, b) && (chosen = qobject_cast<QPushButton*>(b)))
                break;
    // Only the default takes Return by being the default; the others when
    // the user moves the focus onto them.
    for (QAbstractButton* b : box->buttons())
        if (auto* push = qobject_cast<QPushButton*>(b); push && push != chosen)
            push->setDefault(false);
    if (chosen)
        box->setDefaultButton(chosen); // and the focus as it opens
}

// Keeps a message box's buttons to the rule above for as long as the box
// lives, whatever its maker does after opening it: a button that throws work
// away never is the default and never holds the focus unless the user moved
// it there (Tab or a click), so Return and Space act on the safe default
// shown. Checked as the box shows and becomes active, whenever such a button
// takes the focus or is painted (a change of the default repaints it), and
// before a key that presses a button is delivered.
class SafeDefault final : public QObject {
public:
    static void watch(QMessageBox* box)
    {
        // Found by name: without a meta-object of its own, any child would pass for it.
        auto* guard = static_cast<SafeDefault*>(box->findChild<QObject*>(QLatin1String(kGuardName), Qt::FindDirectChildrenOnly));
        if (!guard)
            guard = new SafeDefault(box);
        for (QAbstractButton* b : box->buttons()) {
            if (!guard->m_watched.contains(b)) {
                b->installEventFilter(guard);
                guard->m_watched.append(b);
            }
        }
        guard->mend();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WindowActivate:
            if (watched == m_box)
                mendSoon();
            break;
        case QEvent::FocusIn:
            if (auto* b = qobject_cast<QAbstractButton*>(watched)) {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                    reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason)
                    m_userFocused = b;
                else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    m_userFocused = nullptr;
                mendSoon();
            }
            break;
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (watched == m_userFocused && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_userFocused = nullptr;
            break;
        }
        case QEvent::Paint:
            if (throwsAway(m_box, qobject_cast<QAbstractButton*>(watched)))
                mendSoon();
            break;
        case QEvent::KeyPress: {
            const auto* press = static_cast<QKeyEvent*>(event);
            const int key = press->key();
            if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
                break;
            auto* target = qobject_cast<QAbstractButton*>(watched);
            const bool unearned = target && throwsAway(m_box, target) && target != m_userFocused;
            if (!mend() && !unearned)
                break;
            // Meant for the default the box shows now.
            if (QWidget* focus = m_box->focusWidget(); unearned && focus && focus != watched) {
                QKeyEvent again(press->type(), key, press->modifiers(), press->nativeScanCode(),
                                press->nativeVirtualKey(), press->nativeModifiers(), press->text(),
                                press->isAutoRepeat(), press->count());
                QCoreApplication::sendEvent(focus, &again);
                return true;
            }
            return unearned;
        }
        default:
            break;
        }
        return false;
    }

private:
    static constexpr const char* kGuardName = "daderuzSafeDefault";

    explicit SafeDefault(QMessageBox* box) : QObject(box), m_box(box)
    {
        setObjectName(QLatin1String(kGuardName));
        box->installEventFilter(this);
    }

    // A button that throws work away that is the default, or holds the
    // focus the user did not give it.
    [[nodiscard]] bool unsafe() const
    {
        if (throwsAway(m_box, m_box->defaultButton()) && m_box->defaultButton() != m_userFocused)
            return true;
        for (QAbstractButton* b : m_box->buttons()) {
            if (!throwsAway(m_box, b) || b == m_userFocused)
                continue;
            const auto* push = qobject_cast<QPushButton*>(b);
            if ((push && push->isDefault()) || b->hasFocus() || m_box->focusWidget() == b)
                return true;
        }
        return false;
    }

    // Gives the default (and with it the focus) back to the last safe one;
    // true when it had to.
    bool mend()
    {
        if (!unsafe()) {
            if (QPushButton* current = m_box->defaultButton(); current && !throwsAway(m_box, current))
                m_safe = current;
            return false;
        }
        m_userFocused = nullptr;
        nameButtons(m_box, m_safe && m_box->buttons().contains(m_safe) ? m_safe.data() : nullptr);
        return true;
    }

    void mendSoon()
    {
        if (std::exchange(m_mendQueued, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_mendQueued = false;
                mend();
            },
            Qt::QueuedConnection);
    }

    QMessageBox* m_box;
    QList<QAbstractButton*> m_watched;
    QPointer<QPushButton> m_safe;
    QPointer<QAbstractButton> m_userFocused;
    bool m_mendQueued = false;
};

} // namespace

Dialog::Dialog(QWidget* owner, Qt::WindowFlags flags, Made made) : QDialog(windowOf(owner), flags)
{
    adopt(this, windowOf(owner), dialogs::Blocking::owner, made == Made::onTheHeap);
}

namespace dialogs {

QMessageBox* message(QWidget* owner, const Message& m, Blocking blocking)
{
    QWidget* window = windowOf(owner);
    auto* box = new QMessageBox(m.icon, m.title, m.text, QMessageBox::NoButton, window);
    if (!m.objectName.isEmpty())
        box->setObjectName(m.objectName);
    box->setTextFormat(Qt::PlainText);
    if (!m.details.isEmpty())
        box->setInformativeText(m.details);
    QList<QPushButton*> made;
    if (m.buttons.empty())
        made << box->addButton(QMessageBox::Ok);
    for (const Button& b : m.buttons) {
        QPushButton* push = box->addButton(b.text, b.role);
        if (!b.objectName.isEmpty())
            push->setObjectName(b.objectName);
        made << push;
    }
    box->setProperty(kButtonsProperty, QVariant::fromValue(QList<QObject*>(made.begin(), made.end())));
    nameButtons(box, m.defaultButton >= 0 && m.defaultButton < made.size() ? made[m.defaultButton] : nullptr);
    SafeDefault::watch(box);
    adopt(box, window, window ? Blocking::owner : blocking);
    return box;
}

QPushButton* button(QMessageBox* box, int index)
{
    const auto made = box->property(kButtonsProperty).value<QList<QObject*>>();
    return index >= 0 && index < made.size() ? qobject_cast<QPushButton*>(made[index]) : nullptr;
}

QFileDialog* filePanel(QWidget* owner, const QString& title, QFileDialog::AcceptMode mode)
{
    QWidget* window = windowOf(owner);
    auto* panel = new QFileDialog(window, title);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(mode);
    panel->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    adopt(panel, window, window ? Blocking::owner : Blocking::nothing);
    return panel;
}

void open(QDialog* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        // Every label, also one added after the box was made.
        for (QLabel* label : box->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        if (!box->defaultButton())
            nameButtons(box, nullptr);
        SafeDefault::watch(box); // also buttons added since
    }
    deleteWhenDone(dialog);
    const auto blocking = static_cast<Blocking>(dialog->property(kBlockingProperty).toInt());
    if (dialog->parentWidget() || blocking == Blocking::application) {
        // Window-modal: on its owner, or without one on every window.
        dialog->open();
        return;
    }
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

} // namespace dialogs

} // namespace daderuz::ui
