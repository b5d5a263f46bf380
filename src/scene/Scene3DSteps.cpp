// The construction steps and change actions of Scene3D: the video
// information, the scene graph and its masks, the background picture, the
// camera overlay's place and size, and the cursor images and nodes. The event
// steps hand over to SceneEvents; the preview audio's two players are made,
// moved and given their volumes here. The per-frame update and the zoom editing are in Scene3DFrame.cpp.
#include "scene/Scene3D.h"

#include "base/DecimalText.h"
#include "base/MainThread.h"
#include "platform/MediaProbe.h"
#include "project/CursorImageStore.h"
#include "scene/BackgroundPresets.h"
#include "scene/CameraVideoSetup.h"
#include "scene/DynamicBackgroundRenderer.h"
#include "scene/Material.h"
#include "scene/SceneRoot.h"
#include "scene/SceneSetup.h"
#include "scene/StdoutLine.h"


#include <algorithm>
#include <cmath>

namespace daderuz::scene {

namespace {

namespace fs = std::filesystem;
using project::BackgroundType;

// Fallback file name inside the project directory, used only when the file paths hold no explicit
// screen video URL.
constexpr const char* kScreenMovieName = "recorded_output.mp4";
// Fallback camera movie name; loadVideoInfo and setupScene both resolve the camera file the same
// way, so the camera overlay exists only when this check also finds the file.
constexpr const char* kCameraMovieName = "recorded_output_camera.mp4";

// Function-local static: the probe is created once, on first use, and then shared by the screen
// and camera probes.
const platform::MediaProbe& mediaProbe()
{
    static const std::shared_ptr<platform::MediaProbe> probe = platform::MediaProbe::create();
    return *probe;
}

// The error_code overload turns an unreadable path into false instead of an exception; a directory
// or other non-regular file also counts as absent.
bool fileExists(const fs::path& file)
{
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// The mask of a plane whose picture is measured at 1024 points per unit.
double maskUnits(double points) { return points / Scene3D::kMaskPointsPerUnit; }

// Builds a log text only. The separator goes in once `out` is longer than the opening "[", so an
// empty list gives "[]".
std::string describe(const std::vector<project::CursorInfo>& infos)
{
    std::string out = "[";
    for (const project::CursorInfo& i : infos) {
        if (out.size() > 1)
            out += ", ";
        out += fmt::format("CursorInfo(type: {}, hotSpot: ({}, {}), size: ({}, {}))", i.type.rawValue(),
                           base::decimalText(i.hotSpot.x), base::decimalText(i.hotSpot.y),
                           base::decimalText(i.size.width), base::decimalText(i.size.height));
    }
    return out + "]";
}

} // namespace

// Each row gives the type, the resource image name, the hot spot and the size. In both rows the
// hot spot's x is half the width (28 of 56, 19.475 of 38.95).
const std::array<Scene3D::BuiltInCursorConfig, 2> Scene3D::kBuiltInCursors{{
    {CursorType(CursorType::Kind::touch), "touch_cursor", {28, 28}, {56, 56}},
    {CursorType(CursorType::Kind::rodido), "duridu_ziruzo", {19.475, 0}, {38.95, 51.9}},
}};

// Maps an image name to a Qt resource path; for example "touch_cursor" becomes
// ":/cursors/touch_cursor.png".
QString Scene3D::builtInCursorResource(const char* imageName)
{
    return QStringLiteral(":/cursors/%1.png").arg(QString::fromLatin1(imageName));
}

// ---- video information ----

// Reads the screen and camera movies' sizes, frame rates and durations into
// the VideoConfig (its render rate stays). Whatever cannot be read keeps its
// earlier value.
void Scene3D::loadVideoInfo()
{
    project::VideoConfig& config = *m_videoConfig;
    const auto& paths = config.filePaths();
    const fs::path folder = paths.projectDirectory();

    // An explicit video URL wins; otherwise the fixed name in the project folder is used.
    const fs::path screen = paths.videoURL().value_or(folder / kScreenMovieName);
    // A missing screen movie ends the whole load, so the camera movie is not read either.
    if (!fileExists(screen)) {
        PLOGE(m_currentLogger, "Error: Main video file does not exist");
        return;
    }
    // A failed probe and a file without a video track end the load the same way, with the config
    // untouched.
    const auto screenInfo = mediaProbe().probe(screen);
    if (!screenInfo || !screenInfo->hasVideo) {
        PLOGE(m_currentLogger, "Error: No video track found in main video");
        return;
    }
    // Shared by both movies so the screen and camera logs have the same layout.
    const auto logInfo = [this](const char* header, const platform::MediaInfo& info, std::int64_t frames) {
        PLOGV(m_currentLogger, "\n=== {} Video Info ===", header);
        PLOGV(m_currentLogger, "Size: ({}, {})", base::decimalText(info.videoWidth),
              base::decimalText(info.videoHeight));
        PLOGV(m_currentLogger, "FPS: {}", base::decimalText(info.videoFrameRate));
        PLOGV(m_currentLogger, "Duration: {}s", base::decimalText(info.durationSec));
        PLOGV(m_currentLogger, "Total Frames: {}", frames);
        PLOGV(m_currentLogger, "==================\n");
    };
    // The size, rate and duration are written first; totalFrames is read only after these updates.
    config.updateInputSize(screenInfo->videoWidth, screenInfo->videoHeight);
    config.updateFPS(screenInfo->videoFrameRate);
    config.updateDuration(screenInfo->durationSec);
    logInfo("Main", *screenInfo, config.totalFrames());

    // Reached only after the screen movie was read; a missing camera file leaves the camera fields
    // at their earlier values.
    const fs::path camera = paths.cameraVideoURL().value_or(folder / kCameraMovieName);
    if (!fileExists(camera)) {
        PLOGE(m_currentLogger, "Camera video file does not exist");
        return;
    }
    const auto cameraInfo = mediaProbe().probe(camera);
    if (!cameraInfo || !cameraInfo->hasVideo) {
        PLOGE(m_currentLogger, "No camera video track found");
        return;
    }
    config.updateCameraInputSize(cameraInfo->videoWidth, cameraInfo->videoHeight);
    config.updateCameraFPS(cameraInfo->videoFrameRate);
    config.updateCameraDuration(cameraInfo->durationSec);
    logInfo("Camera", *cameraInfo, config.cameraTotalFrames());
}

// ---- the graph ----

// Builds the node graph below rootNode() from the settings as they stand.
void Scene3D::setupScene()
{
    // The aspect is output width over height; for example 1920×1080 gives about 1.778, and the
    // planes are built with it.
    const project::VideoResolution resolution = m_videoConfig->resolution();
    const double aspect = resolution.width / resolution.height;

    // The background is rendered at half the output resolution in each direction.
    m_backgroundRenderer = std::make_unique<DynamicBackgroundRenderer>(
        std::nullopt, std::nullopt, QSizeF(resolution.width / 2, resolution.height / 2), m_currentLogger);
    auto [background, material] =
        SceneSetup::makeBackgroundPlane(*m_backgroundRenderer, aspect, elevation, cornerRadius, scale);
    // The material is kept so paintBackground can later put a new picture on this plane without
    // rebuilding the graph.
    m_containerMaterial = material;
    // The graph takes ownership of the node; the returned raw pointer serves later lookups.
    SceneNode* backgroundNode = m_rootNode->addChildNode(std::move(background));

    // The video plane is a child of the background node, and its mask is set only once the node
    // exists.
    m_videoPlaneNode = backgroundNode->addChildNode(SceneSetup::makeVideoPlane(aspect, scale));
    updateVideoPlaneMask();

    const auto& paths = m_videoConfig->filePaths();
    const fs::path cameraMovie = paths.cameraVideoURL().value_or(paths.projectDirectory() / kCameraMovieName);
    // Without the camera movie there is no overlay node, and showCameraVideo is cleared so the
    // setting matches the graph.
    if (fileExists(cameraMovie)) {
        auto overlay = CameraVideoSetup::makeCameraPlaneNode(cameraPosition, *m_videoConfig, 1.0f);
        overlay->isHidden = !showCameraVideo;
        m_cameraVideoPlaneNode = m_rootNode->addChildNode(std::move(overlay));
        updateCameraShapeMask();
        // A factor of 1 gives the unzoomed overlay size and position.
        updateCameraOverlayForZoom(1.0f);
    } else {
        showCameraVideo.set(false);
    }

    // The camera node becomes the point of view. Motion blur is disabled only now, because
    // disableCameraMotionBlur needs the node to exist.
    m_cameraNode = m_rootNode->addChildNode(SceneSetup::makeCamera());
    m_rootNode->pointOfView = m_cameraNode;
    disableCameraMotionBlur();
}

// Width over height of the overlay shape: 1 for square and circle, the movie's own ratio for
// original, and that ratio capped at 16:9 for horizontal (2.0 becomes about 1.778). Any other name
// gives 9:16.
double Scene3D::cameraOverlayAspectRatio() const
{
    const std::string& shape = cameraShape.get();
    if (shape == "square" || shape == "circle")
        return 1.0;
    const double rho = CameraVideoSetup::cameraAspectRatio(*m_videoConfig);
    if (shape == "horizontal")
        return std::min(rho, 16.0 / 9.0);
    if (shape == "original")
        return rho;
    return 0.5625; // "vertical" and any other name
}

// Scales and places the overlay for a zoom factor; updateCamera calls it every frame.
void Scene3D::updateCameraOverlayForZoom(float overlayFactor)
{
    if (!m_cameraVideoPlaneNode)
        return;
    // The scale is the chosen height ratio relative to the base height fraction. When
    // zoom-responsive, it is divided by the factor, so a factor of 2 halves the overlay.
    float s = cameraHeightRatio.get() / CameraVideoSetup::kHeightFraction;
    if (isCameraSizeResponsiveToZoom)
        s = (1 / overlayFactor) * s;
    const auto table = CameraVideoSetup::cameraPositions(
        static_cast<float>(m_videoConfig->inputWidth() / m_videoConfig->inputHeight()),
        static_cast<float>(cameraOverlayAspectRatio()), s, CameraVideoSetup::kHeightFraction,
        CameraVideoSetup::kMargin);
    // A position name missing from the table keeps the old x and y; z is always kept.
    if (const auto it = table.find(cameraPosition.get()); it != table.end())
        m_cameraVideoPlaneNode->position = {it->second.x, it->second.y, m_cameraVideoPlaneNode->position.z};
    // Mirroring negates only x, which is why other code reads the scale's magnitude.
    m_cameraVideoPlaneNode->scale = {isCameraMirroredHorizontally ? -s : s, s, s};
}

void Scene3D::updateCameraOverlayPosition()
{
    // Before the graph exists (settings applied while a scene is made) there
    // is nothing to move, and setupScene places the overlay itself: what is
    // queued then never touches the nodes of an export copy, which its own
    // thread draws by the time the queue runs.
    const bool hasOverlay = m_cameraVideoPlaneNode != nullptr;
    // Runs later on the main thread. The weak pointer to m_lifetime lets the task skip itself when
    // the scene is gone by then.
    base::runOnMain([this, hasOverlay, alive = std::weak_ptr<int>(m_lifetime)] {
        if (alive.expired())
            return;
        // hasOverlay was taken at call time, so an overlay made after the call is not moved by
        // this task.
        if (SceneNode* overlay = hasOverlay ? m_cameraVideoPlaneNode : nullptr) {
            // Takes the overlay's present size, as its absolute value because mirroring makes x
            // negative, so moving it does not resize it.
            const float s = static_cast<float>(std::abs(overlay->scale.x));
            const auto table = CameraVideoSetup::cameraPositions(
                static_cast<float>(m_videoConfig->inputWidth() / m_videoConfig->inputHeight()),
                static_cast<float>(cameraOverlayAspectRatio()), s, CameraVideoSetup::kHeightFraction,
                CameraVideoSetup::kMargin);
            const CameraPlacement& entry = table.at(cameraPosition.get());
            overlay->position = {entry.x, entry.y, overlay->position.z};
        }
        refreshMetalView();
    });
}

// Masks the camera plane to the chosen shape. The widths follow cameraOverlayAspectRatio but in
// plane units: the plane's height times the ratio.
void Scene3D::updateCameraShapeMask()
{
    if (!m_cameraVideoPlaneNode || !m_cameraVideoPlaneNode->geometry)
        return;
    Plane& plane = *m_cameraVideoPlaneNode->geometry;
    const double hp = plane.height;
    // For example, with hp = 1 and a 4:3 movie, "original" gives wo ≈ 1.333, while "horizontal"
    // keeps 1.333 because it is below 16:9.
    const double wn = CameraVideoSetup::cameraAspectRatio(*m_videoConfig) * hp;
    const std::string& shape = cameraShape.get();
    double wo = 0.5625 * hp;
    if (shape == "square" || shape == "circle")
        wo = hp;
    else if (shape == "horizontal")
        wo = std::min(wn, 16.0 / 9.0 * hp);
    else if (shape == "original")
        wo = wn;
    // Only "circle" gets a circular mask. Every other shape is a rounded rectangle whose corner
    // radius is converted from points to plane units.
    plane.firstMaterial().mask =
        shape == "circle" ? Mask::circle(wo, hp) : Mask::roundedRectangle(wo, hp, maskUnits(cameraCornerRadius));
}

void Scene3D::updateVideoPlaneMask()
{
    if (!m_videoPlaneNode || !m_videoPlaneNode->geometry)
        return;
    Plane& plane = *m_videoPlaneNode->geometry;
    // The mask spans the whole plane, with the corner radius converted by maskUnits.
    plane.firstMaterial().mask = Mask::roundedRectangle(plane.width, plane.height, maskUnits(cornerRadius));
}

void Scene3D::updateVideoPlaneScale()
{
    if (m_videoPlaneNode)
        m_videoPlaneNode->scale = {scale, scale, scale};
}

void Scene3D::updateCameraVideoVisibility()
{
    if (m_cameraVideoPlaneNode)
        m_cameraVideoPlaneNode->isHidden = !showCameraVideo;
}

void Scene3D::disableCameraMotionBlur()
{
    if (!m_cameraNode || !m_cameraNode->camera) {
        printLine("cameraNode or camera is nil");
        return;
    }
    // Intensity 0 turns blur off for the camera; the view is then refreshed to show it.
    m_cameraNode->camera->motionBlurIntensity = 0;
    refreshMetalView();
}

// ---- the background ----

Scene3D::BackgroundInputs Scene3D::backgroundInputs() const
{
    // A snapshot of the seven settings the background picture depends on, compared by
    // updateBackgroundIfNeeded.
    return {elevation, cornerRadius, scale, gradientStyleName, solidColorName, wallpaperName, backgroundType};
}

void Scene3D::updateBackgroundIfNeeded()
{
    BackgroundInputs now = backgroundInputs();
    // Repaints only when some input differs from the last painted snapshot.
    if (now == m_lastBackground)
        return;
    paintBackground();
    m_lastBackground = std::move(now);
}

// Repaints unconditionally. The snapshot is recorded only when a renderer exists, so a paint that
// did nothing does not block a later updateBackgroundIfNeeded.
void Scene3D::updateShadowIfNeeded()
{
    paintBackground();
    if (m_backgroundRenderer)
        m_lastBackground = backgroundInputs();
}

// Hands the renderer the background of the current kind and puts its new
// picture on the background plane (uploaded by the next render).
void Scene3D::paintBackground()
{
    if (!m_backgroundRenderer)
        return;
    DynamicBackgroundRenderer& r = *m_backgroundRenderer;
    switch (backgroundType.get()) {
    case BackgroundType::gradient:
        r.backgroundType = BackgroundType::gradient;
        // An unknown style name falls back to the first gradient preset.
        r.gradientStyle = GradientStyle::fromStyleName(gradientStyleName.get()).value_or(gradientPresets()[0]);
        break;
    case BackgroundType::color:
        r.backgroundType = BackgroundType::color;
        r.solidColorName = solidColorName;
        break;
    case BackgroundType::wallpaper:
        r.backgroundType = BackgroundType::wallpaper;
        r.wallpaperName = wallpaperName;
        break;
    }
    // The renderer is set to the current kind and value first, then renders the picture at the
    // current elevation, corner radius and scale.
    QImage picture = r.render(elevation, cornerRadius, scale);
    // Without a material the rendered picture is dropped.
    if (m_containerMaterial)
        m_containerMaterial->setDiffuseImage(picture);
}

// Only sets the renderer's kind and style; nothing is rendered until paintBackground runs.
void Scene3D::showGradientBackground()
{
    if (!m_backgroundRenderer)
        return;
    m_backgroundRenderer->backgroundType = BackgroundType::gradient;
    m_backgroundRenderer->gradientStyle =
        GradientStyle::fromStyleName(gradientStyleName.get()).value_or(gradientPresets()[0]);
}

// Sets the kind and colour name without rendering.
void Scene3D::showSolidColorBackground()
{
    if (!m_backgroundRenderer)
        return;
    m_backgroundRenderer->backgroundType = BackgroundType::color;
    m_backgroundRenderer->solidColorName = solidColorName;
}

// Sets the kind and wallpaper name without rendering.
void Scene3D::showWallpaperBackground()
{
    if (!m_backgroundRenderer)
        return;
    m_backgroundRenderer->backgroundType = BackgroundType::wallpaper;
    m_backgroundRenderer->wallpaperName = wallpaperName;
}

// ---- cursor images and nodes ----

// Loads the built-in cursor styles and every cursor image the recording
// captured, each as a hidden node inside the screen-video plane, then shows
// the node of the effective kind.
void Scene3D::preloadCursorImages(const Path& projectDirectory)
{
    // The image is stored even when no node can be made or there is no video plane yet; only a
    // node that was created is added, hidden.
    const auto addNode = [this](const CursorType& kind, const QImage& image, const project::CursorInfo& info) {
        m_cursorImages[kind] = image;
        auto node = SceneSetup::makeCursorNode(image, info, *m_videoConfig, mouseBaseScale);
        if (!node || !m_videoPlaneNode)
            return;
        node->isHidden = true;
        m_cursorNodes[kind] = m_videoPlaneNode->addChildNode(std::move(node));
    };

    // Built-ins load first, so a recorded kind that repeats one of them is skipped later. A
    // missing resource is logged and skipped.
    for (const BuiltInCursorConfig& style : kBuiltInCursors) {
        const QImage image(builtInCursorResource(style.imageName));
        if (image.isNull()) {
            PLOGE(m_currentLogger, "Failed to load built-in cursor image for type: {} from asset named: {}",
                  style.type.rawValue(), style.imageName);
            continue;
        }
        addNode(style.type, image, project::CursorInfo{style.type, style.hotSpot, style.size, {}});
    }

    // Each listed kind loads at most once: built-ins and kinds that already have a node are
    // skipped.
    const std::vector<project::CursorInfo> infos = project::cursorstore::loadCursorInfo(projectDirectory);
    PLOGV(m_currentLogger, "External cursorInfos: {}", describe(infos));
    for (const project::CursorInfo& info : infos) {
        const std::string& kind = info.type.rawValue();
        printLine("cursorInfo: {}", kind);
        const bool builtIn = std::ranges::any_of(kBuiltInCursors, [&](const auto& s) { return s.type == info.type; });
        if (builtIn || m_cursorNodes.contains(info.type)) {
            printLine("cursorInfo: {} already loaded", kind);
            continue;
        }
        // The image path is projectDirectory/cursors folder/kind.png.
        const fs::path file = projectDirectory / project::cursorstore::kCursorsFolder / (kind + ".png");
        // Only a kind that may name a file is looked up (a listed name never
        // reaches outside the cursors folder).
        const QImage image = project::cursorstore::isStorableKind(info.type)
                                 ? QImage(QString::fromStdString(file.string()))
                                 : QImage();
        // A kind that isStorableKind rejects leaves a null image and is logged like a missing
        // file.
        if (image.isNull()) {
            PLOGE(m_currentLogger, "Failed to load external cursor image for type: {} at path: {}", kind,
                  file.string());
            continue;
        }
        addNode(info.type, image, info);
    }
    // Shows the node of the effective kind now that all nodes exist.
    updateCursorNode();
}

void Scene3D::updateCursorNode()
{
    // While the cursor is hidden, every node is hidden and lastCursorType is left as it was.
    if (isCursorHidden) {
        for (auto& [kind, node] : m_cursorNodes)
            node->isHidden = true;
        refreshMetalView();
        return;
    }
    // A forced type overrides the recorded one for the current frame.
    const CursorType target = forcedCursorType.get().value_or(currentCursorType.get());
    const CursorType last = lastCursorType.get();
    const auto nodeOf = [this](const CursorType& kind) -> SceneNode* {
        const auto it = m_cursorNodes.find(kind);
        return it == m_cursorNodes.end() ? nullptr : it->second;
    };
    // An unchanged kind is only unhidden, with no redraw and no change to m_mouseNode.
    if (target == last) {
        if (SceneNode* node = nodeOf(target))
            node->isHidden = false;
    } else {
        if (SceneNode* node = nodeOf(last))
            node->isHidden = true;
        if (SceneNode* node = nodeOf(target)) {
            node->isHidden = false;
            // m_mouseNode follows the visible node, so updateMouseNode scales and tilts it; when
            // the target has no node, the previous one stays.
            m_mouseNode = node;
        } else {
            printLine("Warning: No cursor node found for type: {}", target.rawValue());
        }
        refreshMetalView();
    }
    // Recorded even when the target has no node, so the next call with the same kind takes the
    // cheap branch.
    lastCursorType.set(target);
}

void Scene3D::hideCursor()
{
    // The flag keeps later updateCursorNode calls hiding every node.
    isCursorHidden.set(true);
    for (auto& [kind, node] : m_cursorNodes)
        node->isHidden = true;
    refreshMetalView();
}

// ---- events and paths ----

void Scene3D::loadEvents()
{
    // Loading is done by SceneEvents, with the config and logger passed in.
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
    // Copies the generated blocks into the published scenes so observers and the per-frame update
    // see them.
    scenes.set(events.scenes);
}

// ---- preview audio ----

// Makes the two preview players with the current volumes and mutes and sets
// hasMicrophoneAudio and hasSystemAudio.
void Scene3D::loadAudioPlayers()
{
    const auto& paths = m_videoConfig->filePaths();
    // The references let the loop write straight into the members for each track.
    struct Track {
        std::filesystem::path file;
        base::Published<bool>& has;
        std::unique_ptr<platform::AudioPlayer>& player;
        bool muted;
        float volume;
        const char* name;
    };
    Track tracks[] = {
        {paths.microphoneAudioURL().value_or(paths.projectDirectory() / "recorded_output_mic.m4a"),
         hasMicrophoneAudio, microphonePlayer, isMicrophoneMuted, microphoneVolume, "Microphone audio"},
        {paths.systemAudioURL().value_or(paths.projectDirectory() / "recorded_output_system.m4a"), hasSystemAudio,
         systemAudioPlayer, isSystemAudioMuted, systemAudioVolume, "System audio"},
    };
    for (Track& track : tracks) {
        std::error_code ec;
        // With the error_code overload, an error counts as not existing.
        const bool exists = std::filesystem::exists(track.file, ec);
        // The availability flag is set whether or not the file is found.
        track.has.set(exists);
        if (exists) {
            track.player = platform::makeAudioPlayer(track.file);
            // A muted track plays at volume 0, but its stored volume is kept for unmuting.
            track.player->setVolume(track.muted ? 0.0f : track.volume);
            PLOGV(m_currentLogger, "{} loaded successfully with volume: {}, muted: {}", track.name, track.volume,
                  track.muted ? "true" : "false");
        } else {
            PLOGE(m_currentLogger, "{} file not found at: {}", track.name, track.file.string());
        }
    }
}

// Moves each preview player that exists to time 0, exactly.
void Scene3D::seekAudioPlayersToStart()
{
    // Null players, whose file was missing, are skipped.
    for (auto* player : {microphonePlayer.get(), systemAudioPlayer.get()}) {
        if (player)
            player->seek(0);
    }
}

void Scene3D::playAudio(double time) { moveAudioPlayers(time, true); }

void Scene3D::pauseAudio(double time) { moveAudioPlayers(time, false); }

// Both seeks first, then both players start, so the tracks begin together;
// a pause stops both before they seek, so neither plays on past the time.
void Scene3D::moveAudioPlayers(double time, bool play)
{
    // The list holds the two raw pointers; a missing player is null and skipped in each pass.
    const auto players = {microphonePlayer.get(), systemAudioPlayer.get()};
    for (auto* player : players) {
        if (player && !play)
            player->pause();
    }
    for (auto* player : players) {
        if (player)
            player->seek(time);
    }
    for (auto* player : players) {
        if (player && play)
            player->play();
    }
}

// The preview players' volumes follow the volumes and mutes (a volume set
// while muted is only remembered; unmuting applies it).
void Scene3D::updatePlayerVolumes()
{
    // Each existing player gets 0 when muted and the stored volume otherwise.
    if (microphonePlayer)
        microphonePlayer->setVolume(isMicrophoneMuted ? 0.0f : microphoneVolume.get());
    if (systemAudioPlayer)
        systemAudioPlayer->setVolume(isSystemAudioMuted ? 0.0f : systemAudioVolume.get());
}

} // namespace daderuz::scene
