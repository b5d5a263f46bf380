// One cursor shape as the window system shows it: an image in pixels of the
// screen with its hot spot, and the name the cursor was created under (the
// theme's name, such as "left_ptr" or "text"; empty for a cursor made from a
// bitmap).
//
// Pixels are 32-bit ARGB words with premultiplied alpha, row by row, as both
// the X server (XFixes) and the cursor theme files (libXcursor) hand them out,
// so an image read from the server and one read from the theme compare equal
// when they show the same shape.
//
// Plain value; shared between threads as shared_ptr<const CursorImage>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace daderuz::platform {

struct CursorImage {
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::vector<uint32_t> argb; // width × height words
    std::string name;
    // The server's serial of the cursor; 0 for images not read from a server.
    uint32_t serial = 0;

    [[nodiscard]] bool isValid() const
    {
        return width > 0 && height > 0 && argb.size() == static_cast<size_t>(width) * static_cast<size_t>(height);
    }
};

} // namespace daderuz::platform
