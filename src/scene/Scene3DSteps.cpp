// The construction steps and change actions of Scene3D. The event steps hand
// over to SceneEvents; those of the scene graph, the video information, the
// cursor images, the zoom editing and the preview audio do nothing until
// those are built: the scene is then made with its settings, its log, its
// VideoConfig and its cursor paths, and nothing to draw.
#include "scene/Scene3D.h"

namespace daderuz::scene {

// ---- construction steps ----

void Scene3D::loadEvents()
{
    events.loadEvents(*m_videoConfig, m_currentLogger.get());
}

void Scene3D::computeCursorPaths()
{
    events.computeCursorPaths(*m_videoConfig);
}

// Replaces the zoom blocks by the automatic ones and the camera path by the
// one towards them.
void Scene3D::generateAutoZoomGroups()
{
    events.generateAutoZoomGroups(*m_videoConfig);
    scenes.set(events.scenes);
}

// Reads the screen and camera movies' sizes, frame rates and durations into
// the VideoConfig (its render rate stays).
void Scene3D::loadVideoInfo() {}
// Builds the node graph below rootNode() from the settings as they stand.
void Scene3D::setupScene() {}
// Makes the two preview players with the current volumes and mutes and sets
// hasMicrophoneAudio and hasSystemAudio.
void Scene3D::loadAudioPlayers() {}
// Loads the cursor images of the project and makes one node per cursor kind.
void Scene3D::preloadCursorImages(const Path& /*projectDirectory*/) {}
// Recomputes the camera path from the zoom blocks.
void Scene3D::recomputeCameraMoveData() {}
void Scene3D::updateShadowIfNeeded() {}
void Scene3D::updateBackgroundIfNeeded() {}
// Poses cursor, camera and overlay for `time` seconds.
void Scene3D::updateFrame(double /*time*/) {}
// Moves each preview player that exists to time 0, exactly.
void Scene3D::seekAudioPlayersToStart() {}
// Cancels a pending recomputation of the camera path.
void Scene3D::cancelCameraMoveUpdate() {}

// ---- change actions (each followed by one redraw request) ----

void Scene3D::updateCameraShapeMask() {}
void Scene3D::updateVideoPlaneMask() {}
// The screen-video plane, when it exists, takes `scale` on all three axes.
void Scene3D::updateVideoPlaneScale() {}
void Scene3D::updateCameraOverlayPosition() {}
// The camera overlay plane, when it exists, is hidden exactly when
// showCameraVideo is false.
void Scene3D::updateCameraVideoVisibility() {}
// Each background name switches the background renderer, when it exists, to
// its own kind with the new name, whatever backgroundType holds.
void Scene3D::showGradientBackground() {}
void Scene3D::showSolidColorBackground() {}
void Scene3D::showWallpaperBackground() {}
// Switches the scene camera's motion blur off and asks for a redraw of its own.
void Scene3D::disableCameraMotionBlur() {}
// The preview players' volumes follow the volumes and mutes.
void Scene3D::updatePlayerVolumes() {}

} // namespace daderuz::scene
