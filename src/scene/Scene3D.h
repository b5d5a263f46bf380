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
//   - an export copy: the settings of the editor's scene (makeSceneConfig),
//     sharing its VideoConfig, bound to no view.
// When a constructor returns the scene is complete. The construction steps
// run in a fixed order; those that build the graph, load the recorded events,
// cursor images and audio, derive the paths or pose a frame live in
// Scene3DSteps.cpp and do nothing until those pieces are built.
//
// Settings: public Published members named as the project description names
// them. An assignment always tells the scene's will-change observers (and the
// setting's own) first, then stores; only when the value differs does the
// setting's change action run, followed by one redraw request. For double and
// float settings "differs" is `!=`, so NaN over NaN is a change every time and
// 0.0 over -0.0 is none. The settings that the panels, the timeline and the
// project writer bind to by name are in properties(); motionIntensity,
// currentCursorType and lastCursorType are not (the first stays the scene's
// own, so a save always writes the default; the other two follow the
// recording).
//
// Every scene sets its VideoConfig's render rate to 60: its per-frame data is
// laid out at 60 frames per second of media time.
//
// Main thread only. An export copy, once made, is drawn on the export's queue
// while nothing changes its settings. Not copyable: change actions and the
// property registry refer to the scene itself.
#pragma once

#include "base/Log.h"
#include "base/ObserverList.h"
#include "base/PropertyRegistry.h"
#include "base/Published.h"
#include "platform/AudioPlayer.h"
#include "project/BackgroundType.h"
#include "project/CameraPosition.h"
#include "project/CursorType.h"
#include "project/ProjectInfo.h"
#include "project/SceneConfig.h"
#include "project/StreamType.h"
#include "project/TimelineZoomGroup.h"
#include "project/VideoConfig.h"
#include "scene/SceneEvents.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::scene {

class RedrawTarget;
class SceneRoot;

class Scene3D {
public:
    using Path = std::filesystem::path;
    using CursorType = project::CursorType;
    using Position = project::CameraPosition::Position;

    // The rate at which every scene lays out its per-frame data.
    static constexpr double kRenderFps = 60.0;
    // The screen scale a fresh screen recording starts with.
    static constexpr double kScreenRecordingScale = 0.85;

    // A fresh recording in `projectDirectory`.
    explicit Scene3D(const Path& projectDirectory);
    // A project unpacked from `originalFile` into `projectDirectory`; the
    // archive's location is accepted and not kept.
    Scene3D(const Path& projectDirectory, const std::optional<Path>& originalFile);
    // An export copy with `sceneConfig`'s settings, sharing `videoConfig`.
    Scene3D(const project::SceneConfig& sceneConfig, std::shared_ptr<project::VideoConfig> videoConfig,
            const Path& projectDirectory);
    ~Scene3D();

    Scene3D(const Scene3D&) = delete;
    Scene3D& operator=(const Scene3D&) = delete;

    // ---- published settings, in declaration order ----

    base::Published<double> mouseBaseScale{2.0};
    base::Published<bool> isCursorHidden{false};
    base::Published<float> cameraHeightRatio{0.3f};
    base::Published<bool> isCameraSizeResponsiveToZoom{true};
    base::Published<double> cameraCornerRadius{20.0};
    base::Published<std::string> cameraShape{"circle"}; // a CameraShape raw value, unchecked
    base::Published<bool> isCameraMirroredHorizontally{false};
    base::Published<bool> isMicrophoneMuted{false};
    base::Published<bool> isSystemAudioMuted{false};
    base::Published<float> microphoneVolume{1.0f};
    base::Published<float> systemAudioVolume{1.0f};
    base::Published<bool> hasMicrophoneAudio{false};
    base::Published<bool> hasSystemAudio{false};
    base::Published<CursorType> currentCursorType{CursorType(CursorType::Kind::arrow)};
    base::Published<CursorType> lastCursorType{CursorType(CursorType::Kind::other)};
    base::Published<std::optional<CursorType>> forcedCursorType{std::nullopt};
    base::Published<bool> showCameraVideo{true};
    base::Published<std::vector<project::TimelineZoomGroup>> scenes; // ascending start times
    base::Published<double> cornerRadius{10.0};
    base::Published<double> elevation{0.3};
    base::Published<double> scale{0.8};
    base::Published<Position> cameraPosition{Position::bottomLeft};
    base::Published<project::BackgroundType> backgroundType{project::BackgroundType::wallpaper};
    base::Published<std::string> gradientStyleName{project::SceneConfig::kDefaultGradientStyleName};
    base::Published<std::string> solidColorName{"#FFD966"};
    base::Published<std::string> wallpaperName{"custom_1"};
    base::Published<double> motionIntensity{0.0};
    base::Published<float> rotationIntensity{static_cast<float>(std::numbers::pi / 8)};

    // `fn` runs before every assignment of any published setting.
    base::ObserverId onObjectWillChange(std::function<void()> fn) { return m_objectWillChange.add(std::move(fn)); }
    void removeObjectWillChangeObserver(base::ObserverId id) { m_objectWillChange.remove(id); }

    // The settings reachable by name: the 23 settings the project description
    // keeps besides motionIntensity, and hasMicrophoneAudio, hasSystemAudio.
    [[nodiscard]] base::PropertyRegistry& properties() { return m_properties; }
    [[nodiscard]] const base::PropertyRegistry& properties() const { return m_properties; }

    // ---- the project description ----

    // The current settings as the project description keeps them; changes nothing.
    [[nodiscard]] project::SceneConfig makeSceneConfig() const;
    // Assigns all 24 settings from `config`, each with its change action, in
    // the description's fixed order. A camera position name outside the nine
    // gives bottomLeft. No range is checked.
    void applySceneConfig(const project::SceneConfig& config);

    // ---- drawing ----

    // Asks the attached view to draw again; without one only says so on
    // standard output ("metalView is nil, refreshMetalView failed").
    void refreshMetalView();

    [[nodiscard]] RedrawTarget* metalView() const { return m_metalView; }
    // The live preview attaches itself here, and attaches null before it goes.
    void setMetalView(RedrawTarget* view) { m_metalView = view; }

    [[nodiscard]] SceneRoot& rootNode() { return *m_rootNode; }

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
    base::Result<project::ProjectInfo> shareProjectObjects(const Path& projectDirectory);
    // Makes the root node and wires every setting's announcements and change
    // actions; earlier assignments are plain initial values.
    void makeBaseScene();
    void wireSettings();
    template <class T, class Eq>
    void wire(base::Published<T, Eq>& setting, void (Scene3D::*action)());
    void registerProperties();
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
    void updateShadowIfNeeded();
    void updateBackgroundIfNeeded();
    void updateFrame(double time);
    void seekAudioPlayersToStart();
    void moveAudioPlayers(double time, bool play);
    void cancelCameraMoveUpdate();

    // ---- change actions (Scene3DSteps.cpp) ----
    void noAction() {}
    void updateCameraShapeMask();
    void updateVideoPlaneMask();
    void updateVideoPlaneScale();
    void updateCameraOverlayPosition();
    void updateCameraVideoVisibility();
    void showGradientBackground();
    void showSolidColorBackground();
    void showWallpaperBackground();
    void disableCameraMotionBlur();
    void updatePlayerVolumes();

    std::shared_ptr<project::VideoConfig> m_videoConfig;
    base::ProjectLogSinkPtr m_currentLogger;
    project::StreamType m_streamType = project::StreamType::screen;
    RedrawTarget* m_metalView = nullptr;
    std::unique_ptr<SceneRoot> m_rootNode;
    base::ObserverList<> m_objectWillChange;
    base::PropertyRegistry m_properties;
};

} // namespace daderuz::scene
