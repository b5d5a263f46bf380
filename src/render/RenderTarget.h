// Where a render draws: a GL framebuffer, its size, the order of its rows and
// the colour it is cleared to first.
//
// `topRowFirst`: the framebuffer's row 0 is the picture's top row, so that a
// read-back gives rows top first (the off-screen targets of the export and
// snapshots, the preview); false for a framebuffer shown on screen, whose
// row 0 is the bottom.
// `clearColor`: components in linear light (as the original pass
// descriptors give them), not premultiplied; an sRGB target stores them
// encoded ((0.1, 0.1, 0.1) becomes 89 of 255).
// Plain values.
#pragma once

#include "scene/Material.h"

namespace daderuz::render {

// Pixels of the target, from its top left corner.
struct Viewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct RenderTarget {
    unsigned framebuffer = 0;
    int width = 0;
    int height = 0;
    bool topRowFirst = false;
    scene::Color clearColor = scene::Color::clear();
};

} // namespace daderuz::render
