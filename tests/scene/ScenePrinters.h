// Readable failure output for the scene's records.
#pragma once

#include "project/PointTS.h"

#include <ostream>

namespace daderuz::project {

// Found by gtest through argument lookup in this namespace, so a failed sample comparison prints
// these fields instead of bytes.
inline void PrintTo(const PointTS& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ", " << p.cursorName << ", t=" << p.timestamp << ", "
        << (p.isPressed ? "pressed" : "up") << ")";
}

// Same layout, each position followed by its velocity, as "5 v0" for x 5 at rest.
inline void PrintTo(const PointTSWithVelocity& p, std::ostream* os)
{
    *os << "(" << p.x << " v" << p.xv << ", " << p.y << " v" << p.yv << ", " << p.cursorName << ", t=" << p.timestamp
        << ", " << (p.isPressed ? "pressed" : "up") << ")";
}

} // namespace daderuz::project
