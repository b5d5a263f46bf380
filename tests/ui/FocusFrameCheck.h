// Whether a window of ours shows where the keyboard focus is: the control
// that has it wears a frame in the focus colour (ui/common/SystemColors.h)
// around its edge with a light line inside it (ui/common/KeyboardFocus.h),
// and the same control without the focus does not.
//
// The walk is a user's: real Tab keys (xdotool) from the control that has the
// keyboard as the window comes up, through every control Tab reaches, until
// the keyboard is back where it began. Each control is judged on the window's
// picture (QWidget::grab of the window) with it focused against the picture
// after the keyboard moved on; in a window with one control, against the
// picture once its focus was taken away.
//
// Main thread only; needs a real X server.
#pragma once

#include "base/EventPump.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace daderuz::test {

// The focus colour (0, 122, 255), with room for a line's antialiased edge.
inline bool isFocusColour(const QColor& c)
{
    return std::abs(c.red() - 0) < 40 && std::abs(c.green() - 122) < 40 && std::abs(c.blue() - 255) < 40;
}

// A line a frame is drawn inside of: light in every channel.
inline bool isLight(const QColor& c) { return c.red() >= 200 && c.green() >= 200 && c.blue() >= 200; }

// How much of the least covered side of `r` (in `picture`'s pixels) a line in
// the focus colour with a light line just inside it runs along, within
// `depth` pixels inside the edge: 0...1. The ends of each side (rounded
// corners) are left out.
inline double frameCover(const QImage& picture, const QRect& r, int depth = 4)
{
    const QRect in = r.intersected(picture.rect());
    if (in != r || r.width() < 8 || r.height() < 8)
        return 0;
    const auto covered = [&](int along, bool horizontal, bool nearEnd) {
        const auto at = [&](int d) {
            const int x = horizontal ? along : (nearEnd ? r.right() - d : r.left() + d);
            const int y = horizontal ? (nearEnd ? r.bottom() - d : r.top() + d) : along;
            return picture.pixelColor(x, y);
        };
        for (int d = 0; d + 1 < depth; ++d)
            if (isFocusColour(at(d)) && isLight(at(d + 1)))
                return true;
        return false;
    };
    double least = 1;
    for (const bool horizontal : {true, false}) {
        const int from = horizontal ? r.left() : r.top();
        const int to = horizontal ? r.right() : r.bottom();
        const int skip = std::min(12, (to - from) / 4);
        for (const bool nearEnd : {false, true}) {
            int hits = 0;
            int all = 0;
            for (int a = from + skip; a <= to - skip; ++a, ++all)
                hits += covered(a, horizontal, nearEnd);
            least = std::min(least, all ? double(hits) / all : 0.0);
        }
    }
    return least;
}

inline std::string describe(const QWidget* w)
{
    std::string name = w->metaObject()->className();
    if (!w->objectName().isEmpty())
        name += " '" + w->objectName().toStdString() + "'";
    if (const QVariant text = w->property("text"); text.isValid() && !text.toString().isEmpty())
        name += " \"" + text.toString().toStdString() + "\"";
    return name;
}

struct FocusShown {
    std::string control;
    double focused = 0;   // frameCover with the focus
    double unfocused = 0; // and without
    [[nodiscard]] bool shows() const { return focused >= 0.8 && unfocused < 0.5; }
};

// Moves the keyboard through `window` by Tab, as a user does, and judges
// every control it reaches (above). `window` must be shown.
inline std::vector<FocusShown> walkTheFocus(QWidget* window, int maxStops = 40)
{
    std::vector<FocusShown> seen;
    window->activateWindow();
    if (!pumpUntil([&] { return QApplication::activeWindow() == window; }, 10000)) {
        seen.push_back({"the window never took the keyboard"});
        return seen;
    }
    pumpUntil([] { return false; }, 100);
    struct Stop {
        QPointer<QWidget> control;
        QRect rect;
        QImage picture;
    };
    std::vector<Stop> stops;
    const auto here = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && window->isAncestorOf(focus) ? focus : nullptr;
    };
    for (int i = 0; i < maxStops; ++i) {
        QWidget* focus = here();
        if (focus) {
            if (!stops.empty() && stops.front().control == focus)
                break; // round again
            stops.push_back({focus, QRect(focus->mapTo(window, QPoint(0, 0)), focus->size()),
                             window->grab().toImage()});
        }
        if (run("xdotool key Tab") != 0) {
            seen.push_back({"xdotool failed"});
            return seen;
        }
        // Tab may leave the keyboard where it is (one control): then give up.
        if (!pumpUntil([&] { return here() != focus; }, 5000) && focus)
            break;
        pumpUntil([] { return false; }, 30);
    }
    QImage alone;
    if (stops.size() == 1 && stops.front().control) {
        // Nowhere else to go in the window: the same control with its focus
        // taken away.
        stops.front().control->clearFocus();
        pumpUntil([] { return false; }, 50);
        alone = window->grab().toImage();
    }
    for (size_t i = 0; i < stops.size(); ++i) {
        const Stop& s = stops[i];
        const QImage& without = stops.size() == 1 ? alone : stops[(i + 1) % stops.size()].picture;
        seen.push_back({s.control ? describe(s.control) : "a control that went", frameCover(s.picture, s.rect),
                        frameCover(without, s.rect)});
    }
    return seen;
}

// Every control that does not show the focus, with the figures.
inline std::string unmarked(const std::vector<FocusShown>& seen)
{
    std::string out;
    for (const FocusShown& f : seen)
        if (!f.shows())
            out += "\n  " + f.control + ": frame " + std::to_string(f.focused) + " focused, " +
                   std::to_string(f.unfocused) + " unfocused";
    return out;
}

} // namespace daderuz::test
