/*
 * Stands in for real capture with no devices: it reports one 1920×1080 display, or whatever
 * setShareableContent() gave, and its sources make their own data. The screen source builds a grey
 * picture with a moving bar each interval, and the audio source makes a 440 Hz tone in 10 ms
 * buffers. Both run on a Ticker, which calls back on its own thread on a fixed schedule until
 * stop() or destruction.
 */
#include "platform/null/NullCaptureBackend.h"

#include "base/Clock.h"

#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace daderuz::platform::null {

namespace {

// Runs `tick` on a named thread every `intervalNs` until stopped.
class Ticker {
public:
    // Stops and joins the thread before the mutex and condition variable it uses are destroyed.
    ~Ticker() { stop(); }

    void start(const char* name, int64_t intervalNs, std::function<void(int64_t nowNs)> tick)
    {
        m_stop = false;
        // The first tick is due at once. Each later deadline is the previous one plus intervalNs,
        // not counted from when a tick ends, so after a late tick the missed ones run back to back
        // and the schedule does not drift.
        m_thread = std::thread([this, name, intervalNs, tick = std::move(tick)] {
            pthread_setname_np(pthread_self(), name);
            int64_t due = base::nowNs();
            for (;;) {
                std::unique_lock lock(m_mutex);
                // steady_clock reads CLOCK_MONOTONIC, the clock of base::nowNs().
                const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due));
                // True only when stop() was asked; on timeout the predicate is false and the loop
                // ticks.
                if (m_wake.wait_until(lock, deadline, [this] { return m_stop; }))
                    return;
                // The tick runs unlocked so stop() can set m_stop meanwhile; join() still waits
                // for the running tick to end.
                lock.unlock();
                tick(due);
                due += intervalNs;
            }
        });
    }

    void stop()
    {
        // Never started or already stopped: nothing to do, so a second call is harmless.
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

class NullScreenSource final : public ScreenSource {
public:
    NullScreenSource(const ContentFilter& filter, const StreamConfiguration& configuration)
    {
        const double s = filter.pointPixelScale;
        const QRectF area = configuration.sourceRect.value_or(filter.contentRect());
        // Pixel size is the area in points times pointPixelScale, at least 1: 1920×1080 points at
        // scale 2 give 3840×2160.
        m_width = std::max(1, static_cast<int>(std::lround(area.width() * s)));
        m_height = std::max(1, static_cast<int>(std::lround(area.height() * s)));
        // The interval's count is used as nanoseconds; without a positive one, 1'000'000'000 / 60
        // = 16,666,666 ns, about 60 pictures a second.
        m_intervalNs = configuration.minimumFrameInterval.count() > 0 ? configuration.minimumFrameInterval.count()
                                                                       : 1'000'000'000 / 60;
    }

    base::VoidResult start(FrameHandler onFrame, FailureHandler) override
    {
        m_ticker.start("CaptureScreen", m_intervalNs, [this, onFrame = std::move(onFrame)](int64_t) {
            auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(m_width) * m_height * 4, 0x80);
            // A white 8-pixel bar on grey moves 8 columns a picture and wraps: at width 1920,
            // picture 240 puts it back at column 0. The min() below clips it at the right edge.
            const int bar = static_cast<int>((m_frame++ * 8) % static_cast<uint64_t>(m_width));
            for (int y = 0; y < m_height; ++y)
                std::memset(pixels->data() + (static_cast<size_t>(y) * m_width + bar) * 4, 0xff,
                            static_cast<size_t>(std::min(8, m_width - bar)) * 4);
            struct Holder {
                ScreenFrame frame;
                std::shared_ptr<std::vector<uint8_t>> pixels;
            };
            // The aliasing ScreenFramePtr points at the frame but owns the holder, so the pixels
            // live as long as any copy of the frame.
            auto holder = std::make_shared<Holder>();
            holder->pixels = pixels;
            // Stamped when built, not at the tick's due time.
            holder->frame = {FrameStatus::complete, base::nowNs(), m_intervalNs, m_width, m_height,
                             m_width * 4, pixels->data()};
            onFrame(ScreenFramePtr(holder, &holder->frame));
        });
        return {};
    }
    void stop() override { m_ticker.stop(); }
    bool excludesWindows() const override { return true; }

private:
    int m_width = 0;
    int m_height = 0;
    int64_t m_intervalNs = 0;
    uint64_t m_frame = 0;
    Ticker m_ticker;
};

class NullAudioSource final : public AudioSource {
public:
    using AudioSource::start;
    explicit NullAudioSource(const StreamConfiguration& c) : m_rate(c.sampleRate), m_channels(c.channelCount) {}

    base::VoidResult start(BufferHandler onBuffer, FailureHandler, Deadline) override
    {
        constexpr int64_t kBufferNs = 10'000'000;
        m_ticker.start("CaptureAudio", kBufferNs, [this, onBuffer = std::move(onBuffer)](int64_t dueNs) {
            // Ten milliseconds of samples: 480 frames at 48000 Hz.
            const int frames = m_rate / 100;
            std::vector<float> samples(static_cast<size_t>(frames) * m_channels);
            // m_position runs on across buffers, so the tone's phase continues from one buffer to
            // the next; each frame's value goes to every channel, interleaved.
            for (int i = 0; i < frames; ++i, ++m_position) {
                const auto v = static_cast<float>(
                    0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(m_position) / m_rate));
                for (int ch = 0; ch < m_channels; ++ch)
                    samples[static_cast<size_t>(i) * m_channels + ch] = v;
            }
            // Timed as the 10 ms ending at its tick. The samples are local, so the pointer is good
            // only during the call.
            onBuffer(AudioBuffer{dueNs - kBufferNs, kBufferNs, m_rate, m_channels, frames, samples.data()});
        });
        return {};
    }
    void stop() override { m_ticker.stop(); }

private:
    int m_rate;
    int m_channels;
    int64_t m_position = 0;
    Ticker m_ticker;
};

} // namespace

// The default content is one display, id 1, at 1920×1080.
NullCaptureBackend::NullCaptureBackend()
    : m_content(ShareableContent{{ShareableDisplay{1, QRect(0, 0, 1920, 1080)}}, {}})
{
}

void NullCaptureBackend::setShareableContent(base::Result<ShareableContent> content)
{
    // The mutex lets content be replaced while another thread reads it; shareableContent() returns
    // a copy taken under the same lock.
    std::lock_guard lock(m_mutex);
    m_content = std::move(content);
}

base::Result<ShareableContent> NullCaptureBackend::shareableContent()
{
    std::lock_guard lock(m_mutex);
    return m_content;
}

std::unique_ptr<ScreenSource> NullCaptureBackend::makeScreenSource(const ContentFilter& filter,
                                                                   const StreamConfiguration& configuration)
{
    return std::make_unique<NullScreenSource>(filter, configuration);
}

std::unique_ptr<AudioSource> NullCaptureBackend::makeSystemAudioSource(const StreamConfiguration& configuration)
{
    return std::make_unique<NullAudioSource>(configuration);
}

} // namespace daderuz::platform::null
