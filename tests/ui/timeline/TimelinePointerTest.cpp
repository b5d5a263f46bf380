// The timeline's wheel and key handling on the test X server, with real
// pointer and key events (xdotool): a plain wheel turn scrolls sideways, any
// other wheel event scrolls as it would anyway, and nothing takes the focus
// from a text field; the application-wide key watch.
#include "ui/timeline/CaptureVerticalScrollWheelModifier.h"
#include "ui/timeline/KeyEventHandler.h"

#include "base/EventPump.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace daderuz;
using ui::timeline::CaptureVerticalScrollWheelModifier;
using ui::timeline::KeyEventHandler;

std::string at(QWidget* widget)
{
    const QPoint p = widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2));
    return " mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y());
}

// A window with a text field and two scroll areas over content wider and
// taller than they are: one wears the wheel redirect, the other does not.
class TimelinePointer : public testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                       "an X server (scripts/test starts Xvfb)");
        auto* layout = new QHBoxLayout(&window);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        for (QScrollArea** area : {&timeline, &plain}) {
            *area = new QScrollArea(&window);
            auto* content = new QWidget;
            content->setFixedSize(4000, 600);
            (*area)->setWidget(content);
            (*area)->setFixedSize(300, 150);
            layout->addWidget(*area);
        }
        testing::internal::CaptureStdout();
        CaptureVerticalScrollWheelModifier::install(*timeline);
        window.move(50, 50);
        window.show();
        ASSERT_TRUE(test::pumpUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
        windowLines = testing::internal::GetCapturedStdout();
        // Focus the field with a real click, as a user would.
        ASSERT_EQ(test::run("xdotool" + at(field) + " click 1"), 0);
        ASSERT_TRUE(test::pumpUntil([&] { return field->hasFocus(); }));
    }

    // Turns the wheel `button` (4 up, 5 down, 6 left, 7 right) once over `area`
    // with `keys` held, and waits until either of its bars moved.
    void turn(QScrollArea* area, int button, const std::string& keys = {})
    {
        const int h = area->horizontalScrollBar()->value();
        const int v = area->verticalScrollBar()->value();
        std::string command = "xdotool" + at(area);
        if (!keys.empty())
            command += " keydown " + keys;
        command += " click " + std::to_string(button);
        if (!keys.empty())
            command += " keyup " + keys;
        ASSERT_EQ(test::run(command), 0);
        test::pumpUntil([&] {
            return area->horizontalScrollBar()->value() != h || area->verticalScrollBar()->value() != v;
        }, 2000);
        test::drainEvents();
    }

    QWidget window;
    QLineEdit* field = nullptr;
    QScrollArea* timeline = nullptr;
    QScrollArea* plain = nullptr;
    std::string windowLines;
};

TEST_F(TimelinePointer, APlainWheelTurnScrollsSidewaysAndOtherWheelEventsScrollAsWithoutIt)
{
    EXPECT_NE(windowLines.find("View moved to window: <QWidget: "), std::string::npos) << windowLines;
    EXPECT_NE(windowLines.find("Is first responder: false\n"), std::string::npos) << windowLines;

    turn(timeline, 5); // down: later on the timeline
    const int notch = timeline->horizontalScrollBar()->value();
    EXPECT_GT(notch, 0);
    EXPECT_EQ(timeline->verticalScrollBar()->value(), 0);
    turn(plain, 5); // the same turn over a plain area scrolls down as far
    EXPECT_EQ(plain->verticalScrollBar()->value(), notch);
    EXPECT_EQ(plain->horizontalScrollBar()->value(), 0);
    turn(timeline, 4);
    EXPECT_EQ(timeline->horizontalScrollBar()->value(), 0);

    // A sideways wheel scrolls exactly as it does without the redirect.
    turn(timeline, 7);
    turn(plain, 7);
    EXPECT_GT(timeline->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(timeline->horizontalScrollBar()->value(), plain->horizontalScrollBar()->value());
    EXPECT_EQ(timeline->verticalScrollBar()->value(), 0);

    // Ctrl + wheel is left to the timeline's zoom, never turned sideways.
    const int before = timeline->horizontalScrollBar()->value();
    turn(timeline, 5, "ctrl");
    EXPECT_EQ(timeline->horizontalScrollBar()->value(), before);

    EXPECT_TRUE(field->hasFocus()) << "the wheel took the focus";
}

TEST_F(TimelinePointer, AStartedKeyHandlerSwallowsPressesUntilStopped)
{
    std::vector<int> seen;
    KeyEventHandler handler;
    handler.start([&](QKeyEvent* event) -> QKeyEvent* {
        seen.push_back(event->key());
        return event->key() == Qt::Key_B ? nullptr : event;
    });
    ASSERT_EQ(test::run("xdotool key a b c"), 0);
    ASSERT_TRUE(test::pumpUntil([&] { return seen.size() >= 3; }));
    test::drainEvents();
    EXPECT_EQ(field->text(), QStringLiteral("ac"));
    EXPECT_EQ(seen, (std::vector<int>{Qt::Key_A, Qt::Key_B, Qt::Key_C})) << "each press reaches the callback once";

    handler.stop();
    ASSERT_EQ(test::run("xdotool key b"), 0);
    ASSERT_TRUE(test::pumpUntil([&] { return field->text() == QStringLiteral("acb"); }));
    EXPECT_EQ(seen.size(), 3u);

    // A press the callback answers with another event delivers that one.
    QKeyEvent replacement(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    handler.start([&](QKeyEvent*) { return &replacement; });
    ASSERT_EQ(test::run("xdotool key x"), 0);
    ASSERT_TRUE(test::pumpUntil([&] { return field->text() == QStringLiteral("acbz"); }));
}

} // namespace
