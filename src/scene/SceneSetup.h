// The node factories of the scene graph: the background plane, the
// screen-video plane, the orthographic camera and the cursor planes.
//
// Scene units: the frame is 1 unit high and A units wide (A the recording's
// aspect ratio), origin at its centre, y up, z towards the viewer. A cursor
// plane lives inside the screen-video plane, whose height is the recorded
// area's height, so its size is its image's pixel size over that height.
//
// Stateless; any thread (the nodes it returns belong to the caller).
#pragma once

#include "project/CursorInfo.h"
#include "project/VideoConfig.h"
#include "scene/SceneNode.h"

#include <QImage>

#include <memory>
#include <utility>

namespace daderuz::scene {

class DynamicBackgroundRenderer;
class Material;

class SceneSetup {
public:
    static constexpr double kCameraDistance = 10;
    static constexpr double kCameraOrthographicScale = 0.5; // one unit of height visible
    static constexpr double kVideoPlaneDepth = 1;
    static constexpr double kCursorDepth = 0.2; // in front of the screen video, inside its plane

    // A × 1 plane at the origin showing the renderer's picture for the
    // elevation, corner radius and scale; the node and its material.
    [[nodiscard]] static std::pair<std::unique_ptr<SceneNode>, Material*>
    makeBackgroundPlane(DynamicBackgroundRenderer& renderer, double aspectRatio, double elevation,
                        double cornerRadius, double scale);
    // A × 1 black plane at (0, 0, 1), scaled by `scale`.
    [[nodiscard]] static std::unique_ptr<SceneNode> makeVideoPlane(double aspectRatio, double scale);
    // An orthographic camera at (0, 0, 10) looking at the origin, no motion blur.
    [[nodiscard]] static std::unique_ptr<SceneNode> makeCamera();
    // The cursor's image on a plane of its pixel size over the recorded
    // height, scaled by `scale`, its hot spot on the node's position; null
    // without an image.
    [[nodiscard]] static std::unique_ptr<SceneNode> makeCursorNode(const QImage& image,
                                                                   const project::CursorInfo& info,
                                                                   const project::VideoConfig& videoConfig,
                                                                   double scale);
};

} // namespace daderuz::scene
