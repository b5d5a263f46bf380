#include "platform/pulse/PulseAudioPlayer.h"

#include "base/Log.h"
#include "platform/pulse/PulseWait.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace daderuz::platform::pulse {

namespace {

constexpr pa_usec_t kQueuedUsec = 50 * PA_USEC_PER_MSEC;

// Holds the loop's lock for a scope (no-op without a loop).
class LoopLock {
public:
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
    : m_decoder(std::move(decoder))
{
    if (!m_decoder)
        return;
    if (!connect(streamName)) {
        LOGW("No sound server for the preview audio; {} stays silent", streamName);
        disconnect();
    }
}

PulseAudioPlayer::~PulseAudioPlayer() { disconnect(); }

void PulseAudioPlayer::onState(void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioPlayer*>(self)->m_loop, 0);
}

bool PulseAudioPlayer::connect(const std::string& streamName)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    pa_threaded_mainloop_set_name(m_loop, "previewAudio");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Daderuz");
    if (!m_context)
        return false;
    pa_context_set_state_callback(
        m_context, [](pa_context*, void* self) { onState(self); }, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    LoopLock lock(m_loop);
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return false;
        pa_threaded_mainloop_wait(m_loop);
    }
    const pa_sample_spec sampleFormat { PA_SAMPLE_FLOAT32LE, AudioFileDecoder::kSampleRate, AudioFileDecoder::kChannels };
    m_stream = pa_stream_new(m_context, streamName.c_str(), &sampleFormat, nullptr);
    if (!m_stream)
        return false;
    pa_stream_set_state_callback(
        m_stream, [](pa_stream*, void* self) { onState(self); }, this);
    pa_stream_set_write_callback(m_stream, &PulseAudioPlayer::onWrite, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kQueuedUsec, &sampleFormat));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return false;
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state))
            return false;
        pa_threaded_mainloop_wait(m_loop);
    }
}

void PulseAudioPlayer::disconnect()
{
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    releaseStreamAndContext(m_stream, m_context);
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
    constexpr std::size_t frameBytes = sizeof(float) * AudioFileDecoder::kChannels;
    while (bytes >= frameBytes) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(m_stream, &data, &size) < 0 || !data)
            return;
        const int frames = static_cast<int>(size / frameBytes);
        auto* samples = static_cast<float*>(data);
        const int got = m_decoder->read(samples, frames);
        if (got < frames && !m_toldDamage) {
            if (const auto damage = m_decoder->error()) {
                LOGW("Preview audio ends early: {}", damage->describe());
                m_toldDamage = true;
            }
        }
        const std::size_t total = static_cast<std::size_t>(frames) * AudioFileDecoder::kChannels;
        const std::size_t filled = static_cast<std::size_t>(got) * AudioFileDecoder::kChannels;
        std::fill(samples + filled, samples + total, 0.0f);
        const float volume = m_volume.load();
        if (volume != 1.0f)
            std::transform(samples, samples + filled, samples, [volume](float s) { return s * volume; });
        if (pa_stream_write(m_stream, data, total * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= std::min(bytes, total * sizeof(float));
    }
}

void PulseAudioPlayer::seek(double timeSec)
{
    LoopLock lock(m_loop);
    if (!m_decoder) {
        m_silentTime = timeSec;
        return;
    }
    m_toldDamage = false;
    if (auto sought = m_decoder->seek(timeSec); !sought)
        LOGW("Preview audio: {}", sought.error().describe());
    if (m_stream)
        pa_operation_unref(pa_stream_flush(m_stream, nullptr, nullptr));
}

void PulseAudioPlayer::play()
{
    LoopLock lock(m_loop);
    m_playing = true;
    if (!m_stream)
        return;
    // The requests that came while paused were left unanswered.
    if (const std::size_t writable = pa_stream_writable_size(m_stream); writable != static_cast<std::size_t>(-1))
        fill(writable);
    pa_operation_unref(pa_stream_cork(m_stream, 0, nullptr, nullptr));
}

void PulseAudioPlayer::pause()
{
    LoopLock lock(m_loop);
    m_playing = false;
    if (m_stream)
        pa_operation_unref(pa_stream_cork(m_stream, 1, nullptr, nullptr));
}

void PulseAudioPlayer::setVolume(float volume) { m_volume = volume >= 0 ? std::min(volume, 1.0f) : 0.0f; }

double PulseAudioPlayer::currentTime() const
{
    LoopLock lock(m_loop);
    return m_decoder ? m_decoder->position() : m_silentTime;
}

} // namespace daderuz::platform::pulse

namespace daderuz::platform {

std::unique_ptr<AudioPlayer> makeAudioPlayer(const std::filesystem::path& file)
{
    auto decoder = openAudioFileDecoder(file);
    if (!decoder)
        LOGW("The preview cannot play {}: {}", file.string(), decoder.error().describe());
    return std::make_unique<pulse::PulseAudioPlayer>(decoder ? std::move(*decoder) : nullptr, file.filename().string());
}

} // namespace daderuz::platform
