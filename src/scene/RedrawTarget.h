// What a scene asks of the view that shows it: to draw again.
//
// The live preview attaches itself to its scene (Scene3D::setMetalView) and
// detaches before it is destroyed; the scene never owns it. The preview draws
// only on such requests, so every visible change of the scene makes one.
// Main thread only.
#pragma once

namespace daderuz::scene {

class RedrawTarget {
public:
    virtual ~RedrawTarget() = default;

    // Marks the view's whole area as needing to be drawn again.
    virtual void setNeedsDisplay() = 0;
};

} // namespace daderuz::scene
