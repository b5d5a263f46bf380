/*
 * Tests how the application turns the editing shortcuts (Ctrl+A, C, X, V, Z and Ctrl+Shift+Z) into
 * calls on the focused widget, or on the first widget up its parent chain that has the matching
 * action. Each test builds a window holding a line edit and a button. Event filters count the key
 * presses that still reach each child, so a count of zero means the shortcut was taken before the
 * widget saw it. Keys are delivered synchronously with sendEvent, so each press's effect can be
 * checked straight after it.
 */
#include "app/DaderuzApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Counts the key presses that reach the widget it watches.
class KeyPressCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        // Returning false lets every press go on to the widget, so the counter only watches and
        // never changes the routing.
        return false;
    }
};

bool press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QKeyEvent event(QEvent::KeyPress, key, mods);
    // The result is what event handling reported, which is expected to be true for each routed
    // shortcut.
    return QApplication::sendEvent(target, &event);
}

} // namespace

// A window that takes the editing actions itself, for a focused child
// without them.
class EditingWindow : public QWidget {
    Q_OBJECT
public:
    QStringList calls;
public slots:
    void undo() { calls << QStringLiteral("undo"); }
    void selectAll() { calls << QStringLiteral("selectAll"); }
};

class EditKeyRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The routing is expected from the application object that the test main builds, so these
        // tests require that object rather than a plain QApplication.
        ASSERT_TRUE(qobject_cast<daderuz::app::DaderuzApplication*>(qApp));
        m_window.setLayout(new QVBoxLayout);
        m_edit = new QLineEdit(&m_window);
        m_button = new QPushButton(QStringLiteral("b"), &m_window);
        m_window.layout()->addWidget(m_edit);
        m_window.layout()->addWidget(m_button);
        m_window.show();
        // In Qt, setFocus only changes the focus widget inside the active window, so the window is
        // made active here.
        QApplication::setActiveWindow(&m_window);
        m_edit->installEventFilter(&m_editPresses);
        m_button->installEventFilter(&m_buttonPresses);
    }

    void focus(QWidget* w)
    {
        w->setFocus(Qt::OtherFocusReason);
        // Delivers the pending focus change before focusWidget is checked.
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w);
    }

    EditingWindow m_window;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_button = nullptr;
    KeyPressCounter m_editPresses;
    KeyPressCounter m_buttonPresses;
};

TEST_F(EditKeyRouting, EachShortcutReachesTheFocusedLineEditsAction)
{
    focus(m_edit);
    m_edit->setText(QStringLiteral("hello world"));
    QApplication::clipboard()->clear();

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;      // the line edit's text afterwards
        QString clipboard; // the clipboard's text afterwards
        QString selected;  // the selection afterwards
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const QString all = QStringLiteral("hello world");
    // Each row gives the state after its key, in order. For example, Ctrl+X leaves the text empty
    // with "hello world" on the clipboard, and Ctrl+V then restores the text with nothing
    // selected.
    const Step steps[] = {
        {Qt::Key_A, ctrl, all, {}, all},         // select all
        {Qt::Key_C, ctrl, all, all, all},        // copy
        {Qt::Key_X, ctrl, {}, all, {}},          // cut
        {Qt::Key_V, ctrl, all, all, {}},         // paste
        {Qt::Key_Z, ctrl, {}, all, {}},          // undo the paste
        {Qt::Key_Z, ctrlShift, all, all, {}},    // redo it
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(press(m_edit, s.key, s.mods));
        EXPECT_EQ(m_edit->text(), s.text) << QKeySequence(s.key | s.mods).toString().toStdString();
        EXPECT_EQ(QApplication::clipboard()->text(), s.clipboard);
        EXPECT_EQ(m_edit->selectedText(), s.selected);
    }
    // Zero presses means every shortcut was handled before the line edit's own key handling ran.
    EXPECT_EQ(m_editPresses.presses, 0) << "routed keys are consumed before the widget sees them";
    EXPECT_TRUE(m_window.calls.isEmpty()) << "the focused control takes the action first";
}

TEST_F(EditKeyRouting, OtherKeysPassThroughToTheWidget)
{
    focus(m_edit);
    m_edit->setText(QStringLiteral("abc"));
    m_edit->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("before"));

    press(m_edit, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier); // reads "X": no row matches
    press(m_edit, Qt::Key_B, Qt::ControlModifier);
    press(m_edit, Qt::Key_X, Qt::AltModifier);
    press(m_edit, Qt::Key_F1, Qt::ControlModifier);
    // All four presses arrive at the widget. The text and clipboard are unchanged, so none of them
    // acted as cut, copy or paste.
    EXPECT_EQ(m_editPresses.presses, 4);
    EXPECT_EQ(m_edit->text(), QStringLiteral("abc"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(EditKeyRouting, ActionsTravelUpToTheFirstWidgetThatHasThem)
{
    focus(m_button);
    press(m_button, Qt::Key_Z, Qt::ControlModifier);
    press(m_button, Qt::Key_A, Qt::ControlModifier);
    // The button has no undo or selectAll of its own, so both calls go up to the window's slots,
    // in the order the keys were pressed.
    EXPECT_EQ(m_window.calls, QStringList({QStringLiteral("undo"), QStringLiteral("selectAll")}));
    EXPECT_EQ(m_buttonPresses.presses, 0);

    // Nobody takes redo: Ctrl+Shift+Z falls to the rows below ("Z" matches
    // none) and the event goes on to the widget. Nobody takes copy either.
    press(m_button, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    press(m_button, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_window.calls.size(), 2);
    // Only the redo and copy presses fall through, so the button's counter counts exactly those
    // two.
    EXPECT_EQ(m_buttonPresses.presses, 2);
}

#include "EditKeyRoutingTest.moc"
