/*
 * Lays out the camera overlay. cameraPositions works out one size and nine centres in a frame one
 * unit high, centred on the origin. cameraAspectRatio picks the overlay's shape from the
 * recording, and makeCameraPlaneNode combines both into a scene node for the requested place.
 */
#include "scene/CameraVideoSetup.h"

#include <cmath>

namespace daderuz::scene {

std::map<CameraVideoSetup::Position, CameraPlacement>
CameraVideoSetup::cameraPositions(float a, float r, float s, float f, float m)
{
    // With a = r = 16/9, s = 1, f = 0.3 and m = 0.05: h = 0.9·0.3 = 0.27 and w = 0.48. Then left =
    // 0.05 − 0.889 + 0.24 ≈ −0.599 and top = 0.5 − 0.05 − 0.135 = 0.315, so the overlay's edge
    // sits m inside the frame's.
    const float h = (1 - 2 * m) * f * s;
    const float w = r * h;
    const float left = m - a / 2 + w / 2;
    const float right = a / 2 - m - w / 2;
    const float top = 0.5f - m - h / 2;
    const float bottom = m - 0.5f + h / 2;
    const auto at = [&](float x, float y) { return CameraPlacement{x, y, w, h}; };
    return {
        {Position::topLeft, at(left, top)},       {Position::topCenter, at(0, top)},
        {Position::topRight, at(right, top)},     {Position::middleLeft, at(left, 0)},
        {Position::middleCenter, at(0, 0)},       {Position::middleRight, at(right, 0)},
        {Position::bottomLeft, at(left, bottom)}, {Position::bottomCenter, at(0, bottom)},
        {Position::bottomRight, at(right, bottom)},
    };
}

double CameraVideoSetup::cameraAspectRatio(const project::VideoConfig& videoConfig)
{
    const double rho = videoConfig.cameraInputWidth() / videoConfig.cameraInputHeight();
    // A zero height gives an infinite or NaN ratio; that, a zero or a negative ratio all fall back
    // to 16:9.
    return std::isfinite(rho) && rho > 0 ? rho : 16.0 / 9.0;
}

std::unique_ptr<SceneNode> CameraVideoSetup::makeCameraPlaneNode(Position position,
                                                                 const project::VideoConfig& videoConfig,
                                                                 float sizeFactor)
{
    const auto table = cameraPositions(static_cast<float>(videoConfig.inputWidth() / videoConfig.inputHeight()),
                                       static_cast<float>(cameraAspectRatio(videoConfig)), sizeFactor,
                                       kHeightFraction, kMargin);
    const CameraPlacement& entry = table.at(position);
    auto node = std::make_unique<SceneNode>("camera video");
    node->geometry = std::make_unique<Plane>(entry.width, entry.height);
    node->geometry->firstMaterial().setDiffuseColor(Color::clear());
    node->scale = {sizeFactor, sizeFactor, sizeFactor};
    node->position = {entry.x, entry.y, kOverlayDepth};
    return node;
}

} // namespace daderuz::scene
