/*
 * Feeds a scene before each render: when the renderer draws this delegate's scene, it refreshes
 * the background, puts the stored screen and camera frames on their planes' first material, then
 * poses the scene for the render's time.
 */
#include "render/SceneRendererDelegate.h"

#include "render/GlRenderer.h"
#include "scene/Scene3D.h"
#include "scene/SceneNode.h"
#include "scene/SceneRoot.h"
#include "scene/StdoutLine.h"

namespace daderuz::render {

SceneRendererDelegate::SceneRendererDelegate(scene::Scene3D& scene, std::string name)
    : m_scene(scene)
    , m_name(std::move(name))
{
}

void SceneRendererDelegate::rendererUpdateAtTime(GlRenderer& renderer, double timeSec)
{
    // The renderer's scene is compared by address with this scene's root node, so a delegate
    // called by a renderer showing another scene changes nothing.
    if (renderer.scene() != &m_scene.rootNode())
        return;
    m_scene.updateBackgroundIfNeeded();
    updateVideoTexture();
    updateCameraVideoTexture();
    m_scene.updateFrame(timeSec);
}

void SceneRendererDelegate::updateVideoTexture()
{
    scene::SceneNode* plane = m_scene.videoPlaneNode();
    if (!videoTexture || !plane || !plane->geometry) {
        scene::printLine("{} videoTexture is nil", m_name);
        return;
    }
    plane->geometry->firstMaterial().setDiffuseVideoFrame(*videoTexture);
}

void SceneRendererDelegate::updateCameraVideoTexture()
{
    scene::SceneNode* plane = m_scene.cameraVideoPlaneNode();
    if (cameraVideoTexture && plane && plane->geometry)
        plane->geometry->firstMaterial().setDiffuseVideoFrame(*cameraVideoTexture);
}

} // namespace daderuz::render
