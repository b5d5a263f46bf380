// Stands in for the preview a scene asks to draw again (Scene3D::setMetalView),
// so that tests count the scene's redraw requests where the preview would
// receive them. Header-only; main thread.
#pragma once

#include "scene/RedrawTarget.h"

namespace daderuz::test {

struct RedrawCounter : scene::RedrawTarget {
    int redraws = 0;
    void setNeedsDisplay() override { ++redraws; }
};

} // namespace daderuz::test
