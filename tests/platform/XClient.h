// Plain solid-colour windows drawn with xcb, for the capture tests on an X
// server of their own (support/OwnXServer.h).
#pragma once

#include <xcb/xcb.h>

#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::test {

// A connection for drawing test windows.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    xcb_connection_t* c() const { return m_c; }
    xcb_screen_t* screen() const { return m_screen; }

    // A mapped, override-redirect window filled with `rgb` (0xRRGGBB). With
    // `argb` it uses a 32-bit visual, as toolkits do for translucent windows.
    xcb_window_t window(const QRect& rect, uint32_t rgb, bool argb = false);
    void fill(xcb_window_t w, uint32_t rgb); // repaints with a new colour
    void map(xcb_window_t w);
    void unmap(xcb_window_t w);
    void raise(xcb_window_t w);
    void setProperty(xcb_window_t w, const std::string& name, const std::string& type,
                     const std::vector<uint8_t>& bytes, int format = 8);
    void setAtomProperty(xcb_window_t w, const std::string& name, const std::string& atomValue);
    void warpPointer(int x, int y);
    // Gives `w` a cursor of the X cursor font (`glyph`: an even index).
    void defineCursor(xcb_window_t w, uint16_t glyph);
    // Gives `w` an animated cursor named `name`, as libXcursor makes a
    // theme's animated cursor: one 20 × 20 frame per delay (milliseconds),
    // each with a pattern of its own, hot spot 4,6.
    void defineAnimatedCursor(xcb_window_t w, const std::string& name, const std::vector<uint32_t>& delaysMs);
    // Repaints `w` and moves the pointer with XTest, both in one batch of
    // requests, so that the server handles the move right after the drawing.
    void fillAndMovePointer(xcb_window_t w, uint32_t rgb, int x, int y);
    void sync(); // waits until the server has handled everything sent

private:
    xcb_atom_t atom(const std::string& name);
    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
    std::optional<xcb_visualid_t> m_argbVisual;
    xcb_colormap_t m_argbColormap = 0;
};

} // namespace daderuz::test
