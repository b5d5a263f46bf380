/*
 * Plays a decoded audio file through a PulseAudio playback stream run by a threaded main loop. The
 * constructor starts the loop and the context connection without waiting; onContextState opens the
 * stream once the context is ready, and onStreamState marks it ready and uncorks it if play() came
 * first. onWrite then pulls decoded frames through fill on the loop's thread. The public calls
 * take the loop's lock through LoopLock before touching the decoder or the stream. If connecting
 * fails, the player stays silent, but seeks still move the decoder's position.
 */
#include "platform/pulse/PulseAudioPlayer.h"

#include "base/Log.h"
#include "platform/pulse/PulseWait.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace daderuz::platform::pulse {

namespace {

// Target length of the server's queue: at 48000 Hz and two float channels this is 2400 frames, or
// 19200 bytes, so a flush or cork is heard within about 50 ms.
constexpr pa_usec_t kQueuedUsec = 50 * PA_USEC_PER_MSEC;

// Holds the loop's lock for a scope (no-op without a loop).
class LoopLock {
public:
    // After a failed connect m_loop is null, so seek, play, pause and currentTime still work,
    // without a lock.
    explicit LoopLock(pa_threaded_mainloop* loop)
        : m_loop(loop)
    {
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock()
    {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace

PulseAudioPlayer::PulseAudioPlayer(std::unique_ptr<AudioFileDecoder> decoder, const std::string& streamName)
    : m_decoder(std::move(decoder)), m_streamName(streamName)
{
    if (!m_decoder)
        return;
    // The decoder is kept, so currentTime keeps following seeks.
    if (!connect()) {
        LOGW("No sound server for the preview audio; {} stays silent", m_streamName);
        disconnect();
    }
}

PulseAudioPlayer::~PulseAudioPlayer() { disconnect(); }

bool PulseAudioPlayer::connect()
{
    // Nothing here waits for the server: the editor opens while it is slow
    // or held (a held one kept the window from opening for 30 s a track).
    // The stream is made on the loop's thread once the server answers, and
    // plays from there if play() came before.
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    pa_threaded_mainloop_set_name(m_loop, "previewAudio");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Daderuz");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseAudioPlayer::onContextState, this);
    // PA_CONTEXT_NOAUTOSPAWN never starts a server of its own; a refusal here returns at once
    // instead of waiting.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    return pa_threaded_mainloop_start(m_loop) >= 0;
}

void PulseAudioPlayer::onContextState(pa_context* context, void* self)
{
    auto* me = static_cast<PulseAudioPlayer*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // States short of ready are ignored; a failed or terminated context makes the player silent.
    if (state == PA_CONTEXT_READY)
        me->openStream();
    else if (!PA_CONTEXT_IS_GOOD(state))
        me->lost("the sound server cannot be reached");
}

void PulseAudioPlayer::openStream()
{
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, AudioFileDecoder::kSampleRate, AudioFileDecoder::kChannels};
    m_stream = pa_stream_new(m_context, m_streamName.c_str(), &sampleFormat, nullptr);
    if (!m_stream) {
        lost("no playback stream");
        return;
    }
    pa_stream_set_state_callback(m_stream, &PulseAudioPlayer::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &PulseAudioPlayer::onWrite, this);
    pa_buffer_attr attr;
    // The -1 fields let the server choose; only tlength is set, to keep the queue short.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kQueuedUsec, &sampleFormat));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    // Corked from the start, so nothing plays until play() uncorks it.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        lost("the playback stream cannot be connected");
}

void PulseAudioPlayer::onStreamState(pa_stream* stream, void* self)
{
    auto* me = static_cast<PulseAudioPlayer*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        me->m_ready = true;
        // play() may have come before the stream was ready; it starts here instead.
        if (me->m_playing.load())
            me->startPlaying();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        me->lost("the playback stream ended");
    }
}

void PulseAudioPlayer::lost(const char* why)
{
    m_ready = false;
    // std::exchange makes only the first loss log.
    if (!std::exchange(m_toldLost, true))
        LOGW("No sound server for the preview audio ({}); {} stays silent", why, m_streamName);
}

void PulseAudioPlayer::startPlaying()
{
    // The requests that came while paused were left unanswered.
    if (const std::size_t writable = pa_stream_writable_size(m_stream); writable != static_cast<std::size_t>(-1))
        fill(writable);
    // Uncorks without waiting for the server's reply; the operation is released at once.
    if (pa_operation* op = pa_stream_cork(m_stream, 0, nullptr, nullptr))
        pa_operation_unref(op);
}

void PulseAudioPlayer::disconnect()
{
    // Stopping the loop first means no callback runs while the stream and context are let go.
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    releaseStreamAndContext(m_stream, m_context);
    m_ready = false;
    if (m_loop) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

void PulseAudioPlayer::onWrite(pa_stream* /*stream*/, std::size_t bytes, void* self)
{
    static_cast<PulseAudioPlayer*>(self)->fill(bytes);
}

void PulseAudioPlayer::fill(std::size_t bytes)
{
    // A corked stream still asks for data to fill its buffer; while paused
    // nothing is handed over, so the track stands exactly where it was
    // paused or sought, and play() fills from there.
    if (!m_playing.load())
        return;
    // With two channels a frame is 8 bytes; less than one frame left ends the loop.
    constexpr std::size_t frameBytes = sizeof(float) * AudioFileDecoder::kChannels;
    while (bytes >= frameBytes) {
        void* data = nullptr;
        // The server may offer a different size than asked, so the loop goes on until the request
        // is met.
        std::size_t size = bytes;
        if (pa_stream_begin_write(m_stream, &data, &size) < 0 || !data)
            return;
        // A partial frame is left out: 1000 bytes of 8-byte frames give 125 frames.
        const int frames = static_cast<int>(size / frameBytes);
        auto* samples = static_cast<float*>(data);
        const int got = m_decoder->read(samples, frames);
        // A short read is either the file's end or a decoder error; only an error is logged, and
        // only once per seek.
        if (got < frames && !m_toldDamage) {
            if (const auto damage = m_decoder->error()) {
                LOGW("Preview audio ends early: {}", damage->describe());
                m_toldDamage = true;
            }
        }
        const std::size_t total = static_cast<std::size_t>(frames) * AudioFileDecoder::kChannels;
        const std::size_t filled = static_cast<std::size_t>(got) * AudioFileDecoder::kChannels;
        // Past the file's end the frames are written as silence, so every write holds whole
        // frames.
        std::fill(samples + filled, samples + total, 0.0f);
        const float volume = m_volume.load();
        if (volume != 1.0f)
            std::transform(samples, samples + filled, samples, [volume](float s) { return s * volume; });
        if (pa_stream_write(m_stream, data, total * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        // std::min keeps bytes from wrapping below zero when a write exceeded the request.
        bytes -= std::min(bytes, total * sizeof(float));
    }
}

void PulseAudioPlayer::seek(double timeSec)
{
    // The lock keeps fill from reading the decoder while it seeks.
    LoopLock lock(m_loop);
    if (!m_decoder) {
        m_silentTime = timeSec;
        return;
    }
    // A seek may reach the damage again, so it is logged again.
    m_toldDamage = false;
    if (auto sought = m_decoder->seek(timeSec); !sought)
        LOGW("Preview audio: {}", sought.error().describe());
    // Flushing drops what the server holds, so the new position is heard at once; before the
    // stream is ready there is nothing to flush.
    if (m_ready)
        if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
}

void PulseAudioPlayer::play()
{
    LoopLock lock(m_loop);
    m_playing = true;
    if (m_ready)
        startPlaying(); // else once the stream is ready
}

void PulseAudioPlayer::pause()
{
    LoopLock lock(m_loop);
    m_playing = false;
    // Without a ready stream only m_playing changes, and fill hands nothing over while it is
    // false.
    if (m_ready)
        if (pa_operation* op = pa_stream_cork(m_stream, 1, nullptr, nullptr))
            pa_operation_unref(op);
}

// Clamped to 0..1: 1.5 becomes 1, -0.5 becomes 0, and NaN fails the comparison and becomes 0.
void PulseAudioPlayer::setVolume(float volume) { m_volume = volume >= 0 ? std::min(volume, 1.0f) : 0.0f; }

double PulseAudioPlayer::currentTime() const
{
    // fill moves the decoder's position on the loop's thread, so the lock is taken.
    LoopLock lock(m_loop);
    return m_decoder ? m_decoder->position() : m_silentTime;
}

} // namespace daderuz::platform::pulse

namespace daderuz::platform {

std::unique_ptr<AudioPlayer> makeAudioPlayer(const std::filesystem::path& file)
{
    // A file that cannot be decoded still gets a player: a silent one, named after the file.
    auto decoder = openAudioFileDecoder(file);
    if (!decoder)
        LOGW("The preview cannot play {}: {}", file.string(), decoder.error().describe());
    return std::make_unique<pulse::PulseAudioPlayer>(decoder ? std::move(*decoder) : nullptr, file.filename().string());
}

} // namespace daderuz::platform
