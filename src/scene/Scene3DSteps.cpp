// The construction steps and change actions of Scene3D whose work belongs to
// the scene graph, the recorded events, the cursor images, the zoom editing
// and the preview audio. Until those are built they do nothing: the scene is
// then made with its settings, its log and its VideoConfig, and nothing to draw.
#include "scene/Scene3D.h"

namespace daderuz::scene {

// ---- construction steps ----

// Reads the screen and camera movies' sizes, frame rates and durations into
// the VideoConfig (its render rate stays).
void Scene3D::loadVideoInfo() {}
// Builds the node graph below rootNode() from the settings as they stand.
void Scene3D::setupScene() {}
// Fills mouseEvent, fakeKeyboardEvents and mouseEvents from the event files.
void Scene3D::loadEvents() {}
// Makes the two preview players with the current volumes and mutes and sets
// hasMicrophoneAudio and hasSystemAudio.
void Scene3D::loadAudioPlayers() {}
// Loads the cursor images of the project and makes one node per cursor kind.
void Scene3D::preloadCursorImages(const Path& /*projectDirectory*/) {}
// Fills rawSampledPoints, sampledPositions, springPositions and the cursor's
// velocity range.
void Scene3D::computeCursorPaths() {}
// Replaces scenes by the automatic zoom blocks and fills cameraMoveData.
void Scene3D::generateAutoZoomGroups() {}
// Recomputes cameraMoveData from scenes.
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
