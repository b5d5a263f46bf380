/*
 * Builds unattached, named scene nodes, each a plane or the camera set at a fixed z depth. The
 * background sits at 0, cursors at 0.2, the video at 1 and the camera at 10. The caller owns each
 * returned node and attaches it.
 */
#include "scene/SceneSetup.h"

#include "scene/DynamicBackgroundRenderer.h"
#include "scene/Material.h"

namespace daderuz::scene {

std::pair<std::unique_ptr<SceneNode>, Material*>
SceneSetup::makeBackgroundPlane(DynamicBackgroundRenderer& renderer, double aspectRatio, double elevation,
                                double cornerRadius, double scale)
{
    auto node = std::make_unique<SceneNode>("background");
    node->geometry = std::make_unique<Plane>(aspectRatio, 1.0);
    // The returned pointer points into the node's plane, so it is valid only while that plane is.
    Material& material = node->geometry->firstMaterial();
    material.setDiffuseImage(renderer.render(elevation, cornerRadius, scale));
    return {std::move(node), &material};
}

std::unique_ptr<SceneNode> SceneSetup::makeVideoPlane(double aspectRatio, double scale)
{
    auto node = std::make_unique<SceneNode>("video");
    node->geometry = std::make_unique<Plane>(aspectRatio, 1.0);
    node->geometry->firstMaterial().setDiffuseColor(Color::black());
    node->scale = {scale, scale, scale};
    node->position = {0, 0, kVideoPlaneDepth};
    return node;
}

std::unique_ptr<SceneNode> SceneSetup::makeCamera()
{
    auto node = std::make_unique<SceneNode>("camera");
    node->camera = std::make_unique<Camera>();
    node->camera->orthographicScale = kCameraOrthographicScale;
    node->camera->motionBlurIntensity = 0;
    // Looking down −z from (0, 0, 10) is looking at the origin.
    node->position = {0, 0, kCameraDistance};
    return node;
}

std::unique_ptr<SceneNode> SceneSetup::makeCursorNode(const QImage& image, const project::CursorInfo& info,
                                                      const project::VideoConfig& videoConfig, double scale)
{
    // A null image yields no node, so callers must expect null here.
    if (image.isNull())
        return nullptr;
    // Worked example: a 32×32 cursor with hot spot (4, 2) and h = 1080 gives a plane about 0.0296
    // units square. Its pivot is ((4 − 16)/1080, (16 − 2)/1080), about (−0.0111, 0.0130). The
    // pivot lies left of and above the centre, because image y runs down while scene y runs up.
    const double h = videoConfig.inputHeight();
    auto node = std::make_unique<SceneNode>("cursor " + info.type.rawValue());
    node->geometry = std::make_unique<Plane>(info.size.width / h, info.size.height / h);
    node->geometry->firstMaterial().setDiffuseImage(image);
    node->position = {0, 0, kCursorDepth};
    node->scale = {scale, scale, scale};
    // The hot spot (pixels from the image's top left) lands on the position.
    node->pivot = {(info.hotSpot.x - info.size.width / 2) / h, (info.size.height / 2 - info.hotSpot.y) / h, 0};
    return node;
}

} // namespace daderuz::scene
