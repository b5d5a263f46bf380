// A player of one recorded audio track for the editor's preview, heard
// through the sound server's default output. It stands at time 0, paused,
// when made; seek(t) moves it exactly to t (what is already queued for the
// speakers is dropped), play() and pause() start and stop it where it
// stands, and the volume (0 to 1, applied to every sample) takes effect on
// what is played next. At the end of the track it plays silence.
//
// Lifecycle: made by makeAudioPlayer on the main thread and used from there;
// its samples are decoded and handed over on the sound server's thread. A
// file that cannot be decoded, or no sound server, gives a player that stays
// silent (a warning is logged once); nothing fails.
// Thread-safe.
#pragma once

#include <filesystem>
#include <memory>

namespace daderuz::platform {

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    virtual void seek(double timeSec) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;

    virtual void setVolume(float volume) = 0;
    [[nodiscard]] virtual float volume() const = 0;

    // The time of the next sample handed to the sound server.
    [[nodiscard]] virtual double currentTime() const = 0;
};

[[nodiscard]] std::unique_ptr<AudioPlayer> makeAudioPlayer(const std::filesystem::path& file);

} // namespace daderuz::platform
