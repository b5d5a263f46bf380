// Where the camera overlay may stand: the nine places of the frame with the
// overlay's size, and the factory of the overlay plane.
//
// cameraPositions(a, r, s, f, m), single precision like the settings it is
// fed from: the overlay is h = (1 − 2m)·f·s high and r·h wide, kept m away
// from the frame's edges (a wide, 1 high). The overlay plane always has the
// camera's own aspect ratio; its shape is cut out by a mask.
//
// Stateless; any thread.
#pragma once

#include "project/CameraPosition.h"
#include "project/VideoConfig.h"
#include "scene/SceneNode.h"

#include <map>
#include <memory>

namespace daderuz::scene {

// The place and size of the camera overlay, scene units.
struct CameraPlacement {
    float x = 0; // centre
    float y = 0;
    float width = 0;
    float height = 0;

    friend bool operator==(const CameraPlacement&, const CameraPlacement&) = default;
};

class CameraVideoSetup {
public:
    using Position = project::CameraPosition::Position;

    static constexpr float kHeightFraction = 0.3f;
    static constexpr float kMargin = 0.05f;
    static constexpr double kOverlayDepth = 5;

    [[nodiscard]] static std::map<Position, CameraPlacement> cameraPositions(float sceneAspectRatio,
                                                                             float overlayAspectRatio,
                                                                             float sizeFactor, float heightFraction,
                                                                             float margin);

    // The camera's aspect ratio: width over height of its recording, 16:9
    // when that size is not usable.
    [[nodiscard]] static double cameraAspectRatio(const project::VideoConfig& videoConfig);

    // A clear plane of the camera's aspect ratio at `position`, z 5, scaled
    // by `sizeFactor`.
    [[nodiscard]] static std::unique_ptr<SceneNode> makeCameraPlaneNode(Position position,
                                                                        const project::VideoConfig& videoConfig,
                                                                        float sizeFactor);
};

} // namespace daderuz::scene
