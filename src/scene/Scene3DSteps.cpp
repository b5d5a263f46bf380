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
void Scene3D::loadAudioPlayers()
{
    const auto& paths = m_videoConfig->filePaths();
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
        const bool exists = std::filesystem::exists(track.file, ec);
        track.has.set(exists);
        if (exists) {
            track.player = platform::makeAudioPlayer(track.file);
            track.player->setVolume(track.muted ? 0.0f : track.volume);
            PLOGV(m_currentLogger, "{} loaded successfully with volume: {}, muted: {}", track.name, track.volume,
                  track.muted ? "true" : "false");
        } else {
            PLOGE(m_currentLogger, "{} file not found at: {}", track.name, track.file.string());
        }
    }
}
// Loads the cursor images of the project and makes one node per cursor kind.
void Scene3D::preloadCursorImages(const Path& /*projectDirectory*/) {}
// Recomputes the camera path from the zoom blocks.
void Scene3D::recomputeCameraMoveData() {}
void Scene3D::updateShadowIfNeeded() {}
void Scene3D::updateBackgroundIfNeeded() {}
// Poses cursor, camera and overlay for `time` seconds.
void Scene3D::updateFrame(double /*time*/) {}
// Moves each preview player that exists to time 0, exactly.
void Scene3D::seekAudioPlayersToStart()
{
    for (auto* player : {microphonePlayer.get(), systemAudioPlayer.get()}) {
        if (player)
            player->seek(0);
    }
}

void Scene3D::playAudio(double time) { moveAudioPlayers(time, true); }

void Scene3D::pauseAudio(double time) { moveAudioPlayers(time, false); }

// Both seeks first, then both players start or stop, so the tracks begin
// together.
void Scene3D::moveAudioPlayers(double time, bool play)
{
    for (auto* player : {microphonePlayer.get(), systemAudioPlayer.get()}) {
        if (player)
            player->seek(time);
    }
    for (auto* player : {microphonePlayer.get(), systemAudioPlayer.get()}) {
        if (player && play)
            player->play();
        else if (player)
            player->pause();
    }
}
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
// The preview players' volumes follow the volumes and mutes (a volume set
// while muted is only remembered; unmuting applies it).
void Scene3D::updatePlayerVolumes()
{
    if (microphonePlayer)
        microphonePlayer->setVolume(isMicrophoneMuted ? 0.0f : microphoneVolume.get());
    if (systemAudioPlayer)
        systemAudioPlayer->setVolume(isSystemAudioMuted ? 0.0f : systemAudioVolume.get());
}

} // namespace daderuz::scene
