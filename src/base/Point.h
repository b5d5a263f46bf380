// A point in a plane: pixels of a recorded area, points of a screen, or any
// other 2-D position; the unit and the axes are those of the field holding it.
// Equality is exact (no tolerance), so a value read back from a file compares
// equal to the one written. Plain value.
#pragma once

namespace daderuz::base {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

} // namespace daderuz::base
