// A message box made by the dialogs helper keeps its one rule for its whole
// life: a button that throws work away never is what Return or Space press,
// also when its maker makes it the default or gives it the focus after the
// box was opened; only the user's own Tab or click reaches it.
#include "base/EventPump.h"
#include "support/TestEnv.h"
#include "ui/common/Dialogs.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace daderuz;
namespace dialogs = ui::dialogs;

// The exit dialog's buttons: discard, save (the default), cancel.
struct Box {
    QPointer<QMessageBox> box;
    QPushButton* discard = nullptr;
    QPushButton* save = nullptr;
    QString clicked;

    Box()
    {
        box = dialogs::message(nullptr, {.title = QStringLiteral("Exit"),
                                         .text = QStringLiteral("Save the project?"),
                                         .buttons = {{QStringLiteral("Discard"), QMessageBox::DestructiveRole},
                                                     {QStringLiteral("Save"), QMessageBox::AcceptRole},
                                                     {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                                         .defaultButton = 1});
        discard = dialogs::button(box, 0);
        save = dialogs::button(box, 1);
        QObject::connect(box, &QMessageBox::buttonClicked, box,
                         [this](QAbstractButton* b) { clicked = b->text(); });
        dialogs::open(box);
        // It comes up with the keyboard, as the user meets it.
        EXPECT_TRUE(test::pumpUntil([&] { return QApplication::activeWindow() == box; }, 10000));
        test::drainEvents();
    }
    ~Box() { delete box.data(); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    // A key as the application receives it from the X server: each event to
    // the widget that has the focus when it comes.
    void press(Qt::Key key)
    {
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            if (!box)
                break;
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box.data(), &event);
        }
        test::drainEvents();
    }

    void click(QWidget* button)
    {
        const QPointF at = QRectF(button->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(button, &event);
        }
        test::drainEvents();
    }
};

TEST(Dialogs, ADefaultOrFocusGivenAfterOpeningToAButtonThatThrowsWorkAwayIsTakenBack)
{
    const struct {
        const char* fault;
        std::function<void(Box&)> make;
        bool settle; // events run before the key
    } faults[] = {
        {"made the default", [](Box& b) { b.box->setDefaultButton(b.discard); }, true},
        {"made the default, the key at once", [](Box& b) { b.box->setDefaultButton(b.discard); }, false},
        {"marked default", [](Box& b) { b.discard->setDefault(true); }, true},
        {"marked default, the key at once", [](Box& b) { b.discard->setDefault(true); }, false},
        {"given the focus", [](Box& b) { b.discard->setFocus(); }, true},
        {"given the focus, the key at once", [](Box& b) { b.discard->setFocus(); }, false},
    };
    for (const auto& f : faults) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(std::string(f.fault) + ", key " + QKeySequence(key).toString().toStdString());
            Box b;
            ASSERT_EQ(b.box->defaultButton(), b.save);
            f.make(b);
            if (f.settle) {
                // As the box is painted again: the default it shows is safe.
                EXPECT_TRUE(test::pumpUntil([&] {
                    return b.box->defaultButton() == b.save && !b.discard->isDefault() &&
                           b.box->focusWidget() != b.discard;
                }, 5000));
            }
            b.press(key);
            EXPECT_EQ(b.clicked.toStdString(), "Save") << "the default shown takes the key, never Discard";
        }
    }
}

TEST(Dialogs, TheUsersOwnTabOrClickReachesAButtonThatThrowsWorkAway)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        Box b;
        for (int tab = 0; tab < 6 && b.box->focusWidget() != b.discard; ++tab)
            b.press(Qt::Key_Tab);
        ASSERT_EQ(b.box->focusWidget(), b.discard) << "Tab reaches it";
        test::drainEvents();
        EXPECT_EQ(b.box->focusWidget(), b.discard) << "and it stays there";
        b.press(key);
        EXPECT_EQ(b.clicked.toStdString(), "Discard");
    }
    Box b;
    b.click(b.discard);
    EXPECT_EQ(b.clicked.toStdString(), "Discard");
}

} // namespace
