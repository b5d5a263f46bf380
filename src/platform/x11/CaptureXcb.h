// Pixel-format questions of the screen capture about an X server.
#pragma once

#include "platform/x11/XcbConnection.h"

#include <cstdint>

namespace daderuz::platform::x11 {

// Bits per pixel of images of the given depth, 0 when the server has none.
int bitsPerPixel(xcb_connection_t* c, uint8_t depth);

// The visual of the screen with the given id, or null.
xcb_visualtype_t* findVisual(xcb_screen_t* screen, xcb_visualid_t id);

} // namespace daderuz::platform::x11
