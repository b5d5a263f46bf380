// The real pointer on the test X server, for the focus canvas and the zoom
// panel: each step is its own xdotool call followed by a turn of the event
// loop, so Qt sees every step (motion queued while the loop waits would be
// folded into one event).
#pragma once

#include "base/EventPump.h"
#include "support/TestEnv.h"

#include <QPoint>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace daderuz::test {

inline void pointerStep(const std::string& actions)
{
    ASSERT_EQ(run("xdotool " + actions), 0) << actions;
    pumpUntil([] { return false; }, 60);
}

inline std::string moveTo(QPoint global)
{
    return "mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y());
}

// A press at `from`, moves through `path`, a release at the last place
// (points of `widget`), then the pointer out of the way.
inline void pressAndDrag(const QWidget* widget, QPoint from, const std::vector<QPoint>& path)
{
    pointerStep(moveTo(widget->mapToGlobal(from)));
    pointerStep("mousedown 1");
    for (const QPoint& p : path)
        pointerStep(moveTo(widget->mapToGlobal(p)));
    pointerStep("mouseup 1");
    pointerStep("mousemove 0 0");
}

// A click at `at` of `widget` (its centre by default).
inline void clickOn(const QWidget* widget, std::optional<QPoint> at = {})
{
    ASSERT_NE(widget, nullptr);
    pointerStep(moveTo(widget->mapToGlobal(at.value_or(widget->rect().center()))));
    pointerStep("click 1");
    pointerStep("mousemove 0 0");
}

} // namespace daderuz::test
