// AudioPlayer through a PulseAudio playback stream on the default sink (made
// once the server answers; nothing waits for it, and until then, or without
// a server, the player is silent while its time still follows seeks):
// float stereo at 48 kHz, about 50 ms queued in the server, so a seek, a
// pause or a volume change is heard at once. The stream is made corked; play
// and pause cork and uncork it, a seek drops what the server holds. The
// samples are decoded inside the stream's write callback, on PulseAudio's
// loop thread ("previewAudio"); the loop's lock guards the decoder, so every
// call from the main thread takes it.
#pragma once

#include "platform/AudioFileDecoder.h"
#include "platform/AudioPlayer.h"

#include <atomic>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace daderuz::platform::pulse {

class PulseAudioPlayer final : public AudioPlayer {
public:
    // `decoder` may be null: a silent player.
    PulseAudioPlayer(std::unique_ptr<AudioFileDecoder> decoder, const std::string& streamName);
    ~PulseAudioPlayer() override;

    void seek(double timeSec) override;
    void play() override;
    void pause() override;
    [[nodiscard]] bool isPlaying() const override { return m_playing.load(); }
    void setVolume(float volume) override;
    [[nodiscard]] float volume() const override { return m_volume.load(); }
    [[nodiscard]] double currentTime() const override;

private:
    bool connect();
    void disconnect();
    // On the loop's thread, with its lock held:
    void openStream();
    void startPlaying();
    void lost(const char* why);
    void fill(std::size_t bytes);
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);

    std::unique_ptr<AudioFileDecoder> m_decoder; // under the loop lock once the loop runs
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::atomic<float> m_volume { 1.0f };
    std::atomic<bool> m_playing { false };
    double m_silentTime = 0; // the time of a player without a decoder
    std::string m_streamName;
    bool m_ready = false;     // under the loop lock: the stream plays what it is given
    bool m_toldLost = false;  // under the loop lock: the missing server is logged once
    bool m_toldDamage = false; // under the loop lock: the decoder's early end is logged once per seek
};

} // namespace daderuz::platform::pulse
