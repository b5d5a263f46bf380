// The per-render hook of a project's scene, one class for the live preview
// and the export: before each render it repaints the background when a
// setting changed, puts the latest screen and camera frames on the scene's
// video planes, then poses the scene for the render's time.
//
// The frames stay until newer ones replace them: a render that finds no new
// frame shows the previous one again (a camera movie shorter than the screen
// movie freezes on its last frame). Frames are plain decoded pictures
// (platform::VideoFrame), so any frame source may feed them.
//
// `name` names the owner on standard output: "metalView" for the preview,
// "renderer" for the export.
//
// Threading: the frames are set and the hook runs on the thread that draws
// the scene (the preview's main thread, the export's processing queue), with
// nothing locked. The scene must outlive the delegate.
#pragma once

#include "platform/VideoFrame.h"
#include "render/RendererDelegate.h"

#include <optional>
#include <string>

namespace daderuz::scene {
class Scene3D;
}

namespace daderuz::render {

class SceneRendererDelegate final : public RendererDelegate {
public:
    SceneRendererDelegate(scene::Scene3D& scene, std::string name);

    std::optional<platform::VideoFrame> videoTexture;       // the latest screen frame
    std::optional<platform::VideoFrame> cameraVideoTexture; // the latest camera frame
    int lastFrameIndex = -1;

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] scene::Scene3D& scene() const { return m_scene; }

    // Runs only when `renderer` draws this delegate's scene.
    void rendererUpdateAtTime(GlRenderer& renderer, double timeSec) override;

    // The screen frame onto the screen-video plane; without one (or without
    // the plane) only a line on standard output.
    void updateVideoTexture();
    // The camera frame onto the camera overlay, when both exist.
    void updateCameraVideoTexture();

private:
    scene::Scene3D& m_scene;
    std::string m_name;
};

} // namespace daderuz::render
