/*
 * Builds one project's scene graph and settings, each constructor running its own sequence of
 * largely shared steps. The steps are: share the project's log and VideoConfig, make the root and
 * wire every setting, load the video info, set the 60 fps render rate, and load the recording. It
 * then settles the zoom blocks and camera path, paints the background and poses frame 0. Wiring
 * makes each setting announce every assignment to the scene's will-change observers, and on a real
 * change run its action and then request one redraw.
 */
#include "scene/Scene3D.h"

#include "base/DecimalText.h"
#include "base/DispatchQueue.h"
#include "project/ProjectManager.h"
#include "project/SceneSettingsTable.h"
#include "scene/RedrawTarget.h"
#include "scene/DebouncedCall.h"
#include "scene/DynamicBackgroundRenderer.h"
#include "scene/SceneRoot.h"
#include "scene/StdoutLine.h"

#include <fmt/format.h>


namespace daderuz::scene {

namespace {

using project::BackgroundType;
using project::CameraPosition;
using project::TimelineZoomGroup;

std::string describe(const std::vector<TimelineZoomGroup>& blocks)
{
    std::string out = "[";
    for (const TimelineZoomGroup& b : blocks) {
        // The separator is added only once something follows the opening bracket, so an empty list
        // reads "[]" and entries are joined by ", ". A block without a scale point prints nil.
        if (out.size() > 1)
            out += ", ";
        out += fmt::format("TimelineZoomGroup(startTime: {}, endTime: {}, zoom: {}, type: {}, id: {}, "
                           "isDisabled: {}, isManual: {}, scalePoint: {})",
                           b.startTime, b.endTime, b.zoom, b.type, b.id, b.isDisabled, b.isManual,
                           b.scalePoint ? fmt::format("({}, {})", b.scalePoint->x, b.scalePoint->y) : "nil");
    }
    return out + "]";
}

} // namespace

// ---- construction ----

Scene3D::Scene3D(const Path& projectDirectory)
    : Scene3D(projectDirectory, project::ProjectInfo::read(projectDirectory))
{
}

Scene3D::Scene3D(const Path& projectDirectory, const base::Result<project::ProjectInfo>& description)
{
    shareProjectObjects(projectDirectory, description); // an unreadable description means a screen recording
    if (m_streamType == project::StreamType::screen)
        scale.set(kScreenRecordingScale); // nothing is wired yet: an initial value, no action
    makeBaseScene();
    loadVideoInfo();
    // The render rate is set before loadRecording, so the per-frame data that follows is laid out
    // at 60 frames per second.
    m_videoConfig->updateRenderFPS(kRenderFps);
    printLine("videoConfig.renderFps: {}", base::decimalText(m_videoConfig->renderFps()));
    loadRecording(projectDirectory);
    // Automatic blocks are generated only after loadRecording has loaded the events and the cursor
    // paths.
    generateAutoZoomGroups();
    updateBackgroundIfNeeded();
    updateFrame(0);
    seekAudioPlayersToStart();
}

Scene3D::Scene3D(const Path& projectDirectory, const std::optional<Path>& originalFile)
    : Scene3D(projectDirectory, originalFile, project::ProjectInfo::read(projectDirectory))
{
}

Scene3D::Scene3D(const Path& projectDirectory, const std::optional<Path>& /*originalFile*/,
                 const base::Result<project::ProjectInfo>& info)
{
    // One read serves the logger, the stream type and the settings.
    shareProjectObjects(projectDirectory, info);
    makeBaseScene();
    // The settings are applied after makeBaseScene, with every setting already wired. An
    // unreadable description leaves the defaults and logs its error.
    if (info)
        apply(info->sceneConfig);
    else
        PLOGE(m_currentLogger, "Failed to load scene config: {}", info.error().describe());
    loadVideoInfo();
    // This comes after loadVideoInfo and uses m_videoConfig's duration.
    if (info) // the description's blocks end within the recording
        scenes.set(project::withinRecording(scenes.get(), m_videoConfig->duration()));
    m_videoConfig->updateRenderFPS(kRenderFps);
    loadRecording(projectDirectory);
    // The camera path starts as at-rest placeholders and is then recomputed from the saved blocks.
    // Automatic blocks are generated only when there is no description.
    if (info) { // the saved zoom blocks stay
        fillCameraMovePlaceholders();
        recomputeCameraMoveData();
    } else {
        generateAutoZoomGroups();
    }
    logZoomBlocks();
    updateBackgroundIfNeeded();
    updateFrame(0);
    seekAudioPlayersToStart();
}

Scene3D::Scene3D(const project::SceneConfig& sceneConfig, std::shared_ptr<project::VideoConfig> videoConfig,
                 const Path& projectDirectory)
    : m_videoConfig(std::move(videoConfig))
{
    // No description is read here: the stream type keeps its screen default, and the logger is
    // looked up by folder alone.
    m_currentLogger = project::ProjectManager::shared().projectLogger(projectDirectory);
    if (!m_videoConfig) // the export always passes the editor's; never draw without one
        m_videoConfig = project::ProjectManager::shared().videoConfig(projectDirectory);
    m_videoConfig->updateRenderFPS(kRenderFps);
    makeBaseScene();
    apply(sceneConfig);
    loadVideoInfo();
    loadRecording(projectDirectory);
    // Unlike the editor's constructors, the copy hands its background settings to the renderer and
    // repaints at once, before updateBackgroundIfNeeded.
    updateShadowIfNeeded();
    // The copy keeps the editor's blocks: placeholders first, then a recompute, and never
    // automatic blocks.
    fillCameraMovePlaceholders();
    recomputeCameraMoveData();
    updateBackgroundIfNeeded();
    updateFrame(0);
    logZoomBlocks();
}

Scene3D::~Scene3D()
{
    // This runs in the destructor body, before any member is destroyed, so the camera-path update
    // is cancelled while the data it reads still exists.
    cancelCameraMoveUpdate();
}

void Scene3D::shareProjectObjects(const Path& projectDirectory, const base::Result<project::ProjectInfo>& description)
{
    auto& manager = project::ProjectManager::shared();
    m_currentLogger = manager.projectLogger(projectDirectory, description);
    m_videoConfig = manager.videoConfig(projectDirectory);
    m_streamType = description && description->recordMetaData ? description->recordMetaData->streamType
                                                               : project::StreamType::screen;
}

void Scene3D::makeBaseScene()
{
    // The root comes before wireSettings. An assignment made before this call had no observers, so
    // it neither announced itself nor ran an action.
    m_rootNode = std::make_unique<SceneRoot>();
    wireSettings();
}

template <class T, class Eq>
void Scene3D::wire(base::Published<T, Eq>& setting, void (Scene3D::*action)())
{
    setting.onWillChange([this] { m_objectWillChange.notify(); });
    // A null action leaves only the announcement, with no change action and no redraw request.
    if (!action)
        return; // its users redraw themselves
    // On a real change the action runs and is followed by exactly one redraw request, so even a
    // noAction setting redraws.
    setting.onChange([this, action] {
        (this->*action)();
        refreshMetalView();
    });
}

void Scene3D::wireSettings()
{
    wire(mouseBaseScale, &Scene3D::noAction);
    wire(isCursorHidden, &Scene3D::noAction);
    wire(cameraHeightRatio, &Scene3D::noAction);
    wire(isCameraSizeResponsiveToZoom, &Scene3D::noAction);
    wire(cameraCornerRadius, &Scene3D::updateCameraShapeMask);
    wire(cameraShape, &Scene3D::updateCameraShapeMask);
    wire(isCameraMirroredHorizontally, &Scene3D::noAction);
    wire(isMicrophoneMuted, &Scene3D::updatePlayerVolumes);
    wire(isSystemAudioMuted, &Scene3D::updatePlayerVolumes);
    wire(microphoneVolume, &Scene3D::updatePlayerVolumes);
    wire(systemAudioVolume, &Scene3D::updatePlayerVolumes);
    wire(hasMicrophoneAudio, &Scene3D::noAction);
    wire(hasSystemAudio, &Scene3D::noAction);
    // currentCursorType, lastCursorType and scenes get no action, so a change to them requests no
    // redraw from here.
    wire(currentCursorType, nullptr);
    wire(lastCursorType, nullptr);
    wire(forcedCursorType, &Scene3D::noAction);
    wire(showCameraVideo, &Scene3D::updateCameraVideoVisibility);
    wire(scenes, nullptr);
    wire(cornerRadius, &Scene3D::updateVideoPlaneMask);
    wire(elevation, &Scene3D::updateVideoPlaneMask);
    wire(scale, &Scene3D::updateVideoPlaneScale);
    wire(cameraPosition, &Scene3D::updateCameraOverlayPosition);
    wire(backgroundType, &Scene3D::noAction);
    wire(gradientStyleName, &Scene3D::showGradientBackground);
    wire(solidColorName, &Scene3D::showSolidColorBackground);
    wire(wallpaperName, &Scene3D::showWallpaperBackground);
    wire(motionIntensity, &Scene3D::disableCameraMotionBlur);
    wire(rotationIntensity, &Scene3D::noAction);
}

void Scene3D::loadRecording(const Path& projectDirectory)
{
    setupScene();
    loadEvents();
    loadAudioPlayers();
    preloadCursorImages(projectDirectory);
    computeCursorPaths();
}

void Scene3D::fillCameraMovePlaceholders()
{
    events.cameraMoveData = SceneEvents::zeroCameraPath(events.rawSampledPoints);
}

void Scene3D::logZoomBlocks() const
{
    PLOGV(m_currentLogger, "scenes: {}", describe(scenes.get()));
}

// ---- drawing ----

void Scene3D::refreshMetalView()
{
    // Without an attached view the request is only printed and then dropped; nothing keeps it for
    // a later view.
    if (!m_metalView) {
        printLine("metalView is nil, refreshMetalView failed");
        return;
    }
    printLine("refreshMetalView");
    m_metalView->setNeedsDisplay();
}

} // namespace daderuz::scene
