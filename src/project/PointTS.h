// Time-stamped cursor samples made by the scene: one per frame after
// resampling (PointTS), and the same after spring smoothing
// (PointTSWithVelocity). Plain values.
#pragma once

#include <string>

namespace daderuz::project {

struct PointTS {
    double x = 0;
    double y = 0;
    std::string cursorName;
    double timestamp = 0; // seconds
    bool isPressed = false;

    friend bool operator==(const PointTS&, const PointTS&) = default;
};

struct PointTSWithVelocity {
    double x = 0;
    double xv = 0; // velocity along x
    double y = 0;
    double yv = 0; // velocity along y
    std::string cursorName;
    double timestamp = 0; // seconds
    bool isPressed = false;

    friend bool operator==(const PointTSWithVelocity&, const PointTSWithVelocity&) = default;
};

} // namespace daderuz::project
