// The root of a scene's node graph: every node the scene draws hangs below it.
//
// Holds nothing yet: the nodes, planes and materials arrive with the scene
// graph and its renderer, which the preview and the export draw.
// Owned by its Scene3D; main thread only while the scene is built, then read
// by whichever thread draws the scene.
#pragma once

namespace daderuz::scene {

class SceneRoot {};

} // namespace daderuz::scene
