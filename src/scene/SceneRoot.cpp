/*
 * Picks the node the renderer looks through, searching depth first from the root itself.
 */
#include "scene/SceneRoot.h"

namespace daderuz::scene {

namespace {
const SceneNode* firstCamera(const SceneNode& node)
{
    if (node.camera)
        return &node;
    for (const auto& c : node.childNodes())
        if (const SceneNode* found = firstCamera(*c))
            return found;
    return nullptr;
}
} // namespace

const SceneNode* SceneRoot::cameraNode() const
{
    // A pointOfView without a camera is passed over.
    if (pointOfView != nullptr && pointOfView->camera)
        return pointOfView;
    return firstCamera(*this);
}

} // namespace daderuz::scene
