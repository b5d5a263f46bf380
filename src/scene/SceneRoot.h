// The root of a scene's node graph: every node the scene draws hangs below
// it. The renderer looks through `pointOfView`, or, when that is null, through
// the first node with a camera (depth first).
//
// Owned by its Scene3D; main thread only while the scene is built, then read
// and posed by whichever thread draws the scene.
#pragma once

#include "scene/SceneNode.h"

namespace daderuz::scene {

class SceneRoot : public SceneNode {
public:
    SceneRoot()
        : SceneNode("root")
    {
    }

    SceneNode* pointOfView = nullptr;

    // pointOfView, else the first camera node, else null.
    [[nodiscard]] const SceneNode* cameraNode() const;
};

} // namespace daderuz::scene
