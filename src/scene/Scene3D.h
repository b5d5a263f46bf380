// The scene of one project: the node graph that the live preview and the
// export draw, together with every visual and audio setting of the project as
// published values.
//
// Made in one of three situations, each by its own constructor:
//   - a fresh recording: the scene's own defaults (scale 0.85 for a screen
//     recording), automatic zoom blocks;
//   - a project opened from an archive: every setting and the zoom blocks
//     from "project.json" (the defaults and automatic blocks when it cannot
//     be read, with "Failed to load scene config: ..." in the project log);
//   - an export copy: the settings of the editor's scene (its snapshot()),
//     sharing its VideoConfig, bound to no view.
// When a constructor returns the scene is complete. The construction steps
// run in a fixed order; those that build the graph, load the recorded events,
// cursor images and audio, derive the paths or pose a frame live in
// Scene3DSteps.cpp.
//
// The graph (scene units: the frame 1 high and A wide, A the recording's
// aspect ratio): the background plane at z 0 carrying the painted background
// picture; the screen-video plane at z 1 as its child, scaled by `scale`,
// with a rounded-corner mask; one cursor plane per cursor kind 0.2 in front
// of it inside it, at most one of them shown; the camera overlay at z 5 with
// its shape mask (none without a camera movie); the orthographic camera at
// z 10. The live preview and the export put the video pictures on the two
// planes (render::SceneRendererDelegate) and call updateBackgroundIfNeeded
// and updateFrame before every drawn frame.
//
// Settings: the public Published members of SceneSettingValues, one per row
// of the settings table, named as the project description names them. An
// assignment always tells the scene's will-change observers (and the
// setting's own) first, then stores; only when the value differs does the
// setting's change action run, followed by one redraw request. For double and
// float settings "differs" is `!=`, so NaN over NaN is a change every time and
// 0.0 over -0.0 is none. motionIntensity stays the scene's own (a save always
// writes the default); hasMicrophoneAudio, hasSystemAudio, currentCursorType
// and lastCursorType follow the recording and are no setting.
//
// Every scene sets its VideoConfig's render rate to 60: its per-frame data is
// laid out at 60 frames per second of media time.
//
// Main thread only. An export copy, once made, is drawn on the export's queue
// while nothing changes its settings. Not copyable: change actions refer to
// the scene itself.
#pragma once

#include "base/Clock.h"
#include "base/Log.h"
#include "base/ObserverList.h"
#include "base/Published.h"
#include "platform/AudioPlayer.h"
#include "project/BackgroundType.h"
#include "project/CameraPosition.h"
#include "project/CursorInfo.h"
#include "project/CursorType.h"
#include "project/ProjectInfo.h"
#include "project/SceneConfig.h"
#include "project/StreamType.h"
#include "project/TimelineZoomGroup.h"
#include "project/VideoConfig.h"
#include "project/ZoomGroup.h"
#include "scene/SceneEvents.h"
#include "scene/SceneSettingValues.h"

#include <QImage>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace daderuz::base {
class DispatchQueue;
}

namespace daderuz::scene {

class DebouncedCall;
class DynamicBackgroundRenderer;
class Material;
class RedrawTarget;
class SceneNode;
class SceneRoot;

class Scene3D : public SceneSettingValues {
public:
    using Path = std::filesystem::path;
    using CursorType = project::CursorType;
    using Position = project::CameraPosition::Position;

    // The rate at which every scene lays out its per-frame data.
    static constexpr double kRenderFps = 60.0;
    // The screen scale a fresh screen recording starts with.
    static constexpr double kScreenRecordingScale = 0.85;
    // Mask images are measured at this many points per scene unit: the
    // corner radii of the settings are in those points.
    static constexpr double kMaskPointsPerUnit = 1024;

    // A cursor style of our own that the user may draw instead of the
    // recorded cursor; its image lives among the application's resources.
    struct BuiltInCursorConfig {
        CursorType type;
        const char* imageName;
        base::Point hotSpot; // pixels of the image's nominal size from its top left
        project::CursorInfo::Size size;
    };
    static const std::array<BuiltInCursorConfig, 2> kBuiltInCursors;
    // The resource holding a built-in cursor's picture (drawn at twice its
    // nominal size).
    [[nodiscard]] static QString builtInCursorResource(const char* imageName);

    // A fresh recording in `projectDirectory`.
    explicit Scene3D(const Path& projectDirectory);
    // The same with the folder's description already read (an open decodes
    // it once and hands the result on).
    Scene3D(const Path& projectDirectory, const base::Result<project::ProjectInfo>& description);
    // A project unpacked from `originalFile` into `projectDirectory`; the
    // archive's location is accepted and not kept.
    Scene3D(const Path& projectDirectory, const std::optional<Path>& originalFile);
    Scene3D(const Path& projectDirectory, const std::optional<Path>& originalFile,
            const base::Result<project::ProjectInfo>& description);
    // An export copy with `sceneConfig`'s settings, sharing `videoConfig`.
    Scene3D(const project::SceneConfig& sceneConfig, std::shared_ptr<project::VideoConfig> videoConfig,
            const Path& projectDirectory);
    ~Scene3D();

    Scene3D(const Scene3D&) = delete;
    Scene3D& operator=(const Scene3D&) = delete;

    // ---- published settings, in declaration order ----

    // The settings of the table are the published values of the base
    // (SceneSettingValues); these follow the recording.
    base::Published<bool> hasMicrophoneAudio{false};
    base::Published<bool> hasSystemAudio{false};
    base::Published<CursorType> currentCursorType{CursorType(CursorType::Kind::arrow)};
    base::Published<CursorType> lastCursorType{CursorType(CursorType::Kind::other)};

    // `fn` runs before every assignment of any published setting.
    base::ObserverId onObjectWillChange(std::function<void()> fn) { return m_objectWillChange.add(std::move(fn)); }
    void removeObjectWillChangeObserver(base::ObserverId id) { m_objectWillChange.remove(id); }

    // ---- drawing ----

    // Asks the attached view to draw again; without one only says so on
    // standard output ("metalView is nil, refreshMetalView failed").
    void refreshMetalView();

    [[nodiscard]] RedrawTarget* metalView() const { return m_metalView; }
    // The live preview attaches itself here, and attaches null before it goes.
    void setMetalView(RedrawTarget* view) { m_metalView = view; }

    [[nodiscard]] SceneRoot& rootNode() { return *m_rootNode; }

    // Repaints the background picture when one of its inputs (elevation,
    // corner radius, scale, the three background names, the kind) changed
    // since the last paint; before every drawn frame.
    void updateBackgroundIfNeeded();
    // Hands the background settings to the renderer and repaints at once.
    void updateShadowIfNeeded();
    // Poses cursor, camera and overlay for `time` seconds.
    void updateFrame(double time);
    // Width over height of the camera overlay for `cameraShape`.
    [[nodiscard]] double cameraOverlayAspectRatio() const;
    // Moves the overlay to the place of `cameraPosition` (queued on the main
    // thread), then asks for a redraw.
    void updateCameraOverlayPosition();
    // Places and sizes the overlay for the zoom's overlay factor (1 outside
    // zoom blocks), mirrored when so set.
    void updateCameraOverlayForZoom(float overlayFactor);
    // Switches the scene camera's motion blur off and asks for a redraw.
    void disableCameraMotionBlur();
    // Shows the node of the effective cursor kind (the forced one, else the
    // recorded one), or hides every cursor node while the cursor is hidden.
    void updateCursorNode();
    // Hides the cursor (the cursor panel).
    void hideCursor();

    // ---- the per-frame update (steps of updateFrame) ----

    // The camera of a frame: the focus in scene units, the zoom, the overlay
    // factor (1 outside zoom blocks) and the camera path's entry with the
    // focus in pixels as its position.
    struct CameraState {
        base::Vector3 focus;
        double zoom = 1;
        double overlayFactor = 1;
        project::PointTSWithVelocity entry;
    };
    // The cursor node at frame `frame`'s smoothed position, smaller while the
    // button is pressed, leaning against its horizontal motion.
    void updateMouseNode(std::ptrdiff_t frame);
    // The video plane and the camera overlay for frame `frame` at `time`.
    void updateCamera(std::ptrdiff_t frame, double time);
    [[nodiscard]] CameraState cameraState(std::ptrdiff_t frame, double time) const;
    // Moves and scales the video plane so the focus (scene units) lands in
    // the middle of the view at `zoom`.
    void applyZoom(double x, double y, double zoom);

    // ---- zoom-block editing (the timeline; main thread) ----
    //
    // An index outside the list is ignored. Each edit publishes the whole
    // list. Edits that change where the camera goes (add, time range, zoom,
    // focus point) recompute the camera path 0.3 s after the last of them,
    // on a worker thread, and store it on the main thread, followed by a
    // redraw request; a result older than the newest edit is dropped.

    static constexpr double kCameraMoveUpdateDelaySec = 0.3;

    // A new automatic block from `startTime` for `duration`, sorted in by start.
    void addZoomGroup(double startTime, float zoom, double duration);
    void removeZoomGroup(std::ptrdiff_t index);
    // Sets the times as given (no check, no re-sort).
    void setZoomGroupTimeRange(std::ptrdiff_t index, double startTime, double endTime);
    void toggleZoomGroupDisabled(std::ptrdiff_t index);
    // Every block enabled or disabled, then sorted by start.
    void setAllZoomGroupsDisabled(bool disabled);
    void setZoomGroupZoom(std::ptrdiff_t index, float zoom);
    void setZoomGroupManual(std::ptrdiff_t index, bool manual);
    void setZoomGroupScalePoint(std::ptrdiff_t index, double x, double y);
    // Recomputes the camera path from `block`'s first frame on, 0.3 s after
    // the last such request.
    void scheduleCameraMoveUpdate(const project::TimelineZoomGroup& block);
    // The camera moves of the current blocks, one list per block.
    [[nodiscard]] std::vector<std::vector<project::ZoomGroup>> computeCameraMoveData() const;
    // The clock the 0.3 s delay is measured on (the process clock unless
    // set). It must outlive the scene.
    void setClock(const base::Clock& clock);
    // True from an edit until its camera path is stored (or dropped for a
    // newer one and that one stored).
    [[nodiscard]] bool isCameraMoveUpdatePending() const { return m_pendingCameraFrom.has_value(); }

    // ---- the graph (null before setupScene, or without a camera movie) ----

    [[nodiscard]] SceneNode* videoPlaneNode() const { return m_videoPlaneNode; }
    [[nodiscard]] SceneNode* cameraVideoPlaneNode() const { return m_cameraVideoPlaneNode; }
    [[nodiscard]] SceneNode* cameraNode() const { return m_cameraNode; }
    [[nodiscard]] SceneNode* mouseNode() const { return m_mouseNode; }
    [[nodiscard]] Material* containerMaterial() const { return m_containerMaterial; }
    [[nodiscard]] DynamicBackgroundRenderer* backgroundRenderer() const { return m_backgroundRenderer.get(); }
    [[nodiscard]] const std::unordered_map<CursorType, QImage>& cursorImages() const { return m_cursorImages; }
    [[nodiscard]] const std::unordered_map<CursorType, SceneNode*>& cursorNodes() const { return m_cursorNodes; }

    // ---- the project ----

    [[nodiscard]] const std::shared_ptr<project::VideoConfig>& videoConfig() const { return m_videoConfig; }
    [[nodiscard]] const base::ProjectLogSinkPtr& currentLogger() const { return m_currentLogger; }
    // From the description's record metadata; screen when there is none (and
    // always for an export copy).
    [[nodiscard]] project::StreamType streamType() const { return m_streamType; }

    // ---- recorded and derived data ----

    // The recorded events, the per-frame cursor samples and the camera path,
    // filled while the scene is made. Its `scenes` is only the automatic
    // blocks as derived; the scene's zoom blocks are the published `scenes`.
    // After construction only the camera path changes, and only on the main
    // thread under the camera-path lock (zoom edits), so camera-path workers
    // may read the rest without a lock.
    SceneEvents events;

    // ---- preview audio ----

    // The players of the microphone and the system audio track; none for a
    // track the project does not hold. Their volume is 0 while the track is
    // muted, its set volume otherwise.
    std::unique_ptr<platform::AudioPlayer> microphonePlayer;
    std::unique_ptr<platform::AudioPlayer> systemAudioPlayer;
    // Both players jump exactly to `time` seconds, then play (the timeline's
    // playback starting) or pause (stopping). A missing player is skipped.
    void playAudio(double time);
    void pauseAudio(double time);

private:
    // Shared-object lookup of a project's editor scene: its log, its cached
    // VideoConfig and its stream type (screen when the description does not
    // read or has no record metadata). Returns the description as read.
    void shareProjectObjects(const Path& projectDirectory, const base::Result<project::ProjectInfo>& description);
    // Makes the root node and wires every setting's announcements and change
    // actions; earlier assignments are plain initial values.
    void makeBaseScene();
    void wireSettings();
    template <class T, class Eq>
    void wire(base::Published<T, Eq>& setting, void (Scene3D::*action)());
    // The graph, then the recorded events, audio, cursor images and cursor
    // paths, in that order.
    void loadRecording(const Path& projectDirectory);
    // A camera path at rest, one sample per cursor sample, until it is
    // recomputed from the saved zoom blocks.
    void fillCameraMovePlaceholders();
    void logZoomBlocks() const;

    // ---- construction steps (Scene3DSteps.cpp) ----
    void loadVideoInfo();
    void setupScene();
    void loadEvents();
    void loadAudioPlayers();
    void preloadCursorImages(const Path& projectDirectory);
    void computeCursorPaths();
    void generateAutoZoomGroups();
    void recomputeCameraMoveData();
    void seekAudioPlayersToStart();
    void moveAudioPlayers(double time, bool play);
    void cancelCameraMoveUpdate();

    // ---- change actions (Scene3DSteps.cpp) ----
    void noAction() {}
    void updateCameraShapeMask();
    void updateVideoPlaneMask();
    void updateVideoPlaneScale();
    void updateCameraVideoVisibility();
    void showGradientBackground();
    void showSolidColorBackground();
    void showWallpaperBackground();
    void updatePlayerVolumes();

    std::shared_ptr<project::VideoConfig> m_videoConfig;
    base::ProjectLogSinkPtr m_currentLogger;
    project::StreamType m_streamType = project::StreamType::screen;
    RedrawTarget* m_metalView = nullptr;
    std::unique_ptr<SceneRoot> m_rootNode;

    // The graph's nodes, owned below m_rootNode.
    SceneNode* m_videoPlaneNode = nullptr;
    SceneNode* m_cameraVideoPlaneNode = nullptr;
    SceneNode* m_cameraNode = nullptr;
    SceneNode* m_mouseNode = nullptr;
    Material* m_containerMaterial = nullptr;
    std::unique_ptr<DynamicBackgroundRenderer> m_backgroundRenderer;
    std::unordered_map<CursorType, QImage> m_cursorImages;
    std::unordered_map<CursorType, SceneNode*> m_cursorNodes;

    // What the background picture was last painted from.
    struct BackgroundInputs {
        double elevation = 0.3;
        double cornerRadius = 10.0;
        double scale = 0.8;
        std::string gradientStyleName = project::kDefaultGradientStyleName;
        std::string solidColorName = "#FFD966";
        std::string wallpaperName = "custom_1";
        project::BackgroundType backgroundType = project::BackgroundType::wallpaper;

        friend bool operator==(const BackgroundInputs&, const BackgroundInputs&) = default;
    };
    [[nodiscard]] BackgroundInputs backgroundInputs() const;
    void paintBackground();
    BackgroundInputs m_lastBackground;

    // Work queued on the main thread holds this weakly and does nothing once
    // the scene is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

    // ---- camera-path updates after zoom edits ----
    void runCameraMoveUpdate();
    void storeCameraPath(std::vector<project::PointTSWithVelocity> path);
    [[nodiscard]] std::ptrdiff_t frameOf(double time) const;

    const base::Clock* m_clock = &base::processClock();
    std::unique_ptr<DebouncedCall> m_cameraMoveUpdate;
    // The first frame of the edits not yet in the stored path.
    std::optional<std::ptrdiff_t> m_pendingCameraFrom;
    // Bumped by every edit that moves the camera (main thread); workers skip
    // work that a newer edit made stale.
    std::atomic<uint64_t> m_cameraGeneration{0};
    // Guards writes of events.cameraMoveData (main thread) against workers
    // copying it; the main thread reads it without the lock.
    std::mutex m_cameraPathMutex;
    // Runs the camera-path workers; stopped (waiting for a running one)
    // before anything they read goes away.
    std::unique_ptr<base::DispatchQueue> m_cameraQueue;
    base::ObserverList<> m_objectWillChange;
};

} // namespace daderuz::scene
