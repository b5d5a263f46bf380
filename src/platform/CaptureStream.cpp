#include "platform/CaptureStream.h"

#include "platform/CaptureBackend.h"

#include "base/DispatchQueue.h"

namespace daderuz::platform {

namespace {

base::Error captureError(CaptureErrorCode code, std::string message)
{
    return base::Error{kCaptureErrorDomain, static_cast<int>(code), std::move(message)};
}

base::VoidResult checkConfiguration(const ContentFilter& filter, const StreamConfiguration& c)
{
    const auto bad = [](std::string m) {
        return std::unexpected(captureError(CaptureErrorCode::invalidConfiguration, std::move(m)));
    };
    if (filter.display.frame.isEmpty())
        return bad("the filter has no display");
    if (!(filter.pointPixelScale > 0.0))
        return bad("the point-to-pixel scale must be positive");
    if (c.showsCursor)
        return bad("drawing the cursor into frames is not supported");
    if (c.queueDepth < 1 || c.queueDepth > 8)
        return bad("queue depth must be 1 to 8");
    if (c.minimumFrameInterval.count() < 0)
        return bad("negative minimum frame interval");
    if (c.width < 0 || c.height < 0)
        return bad("negative output size");
    if (c.sourceRect && (c.sourceRect->width() <= 0 || c.sourceRect->height() <= 0))
        return bad("empty source rectangle");
    if (c.capturesAudio && (c.sampleRate < 8000 || c.sampleRate > 192000 || c.channelCount < 1 || c.channelCount > 8))
        return bad("unsupported audio format");
    return {};
}

} // namespace

CaptureStream::CaptureStream(ContentFilter filter, StreamConfiguration configuration,
                             CaptureStreamDelegate* delegate, CaptureBackend* backend)
    : m_filter(std::move(filter))
    , m_configuration(configuration)
    , m_delegate(delegate)
    , m_backend(backend ? backend : &CaptureBackend::shared())
{
}

CaptureStream::~CaptureStream() { (void)stopCapture(); }

base::VoidResult CaptureStream::addStreamOutput(CaptureStreamOutput* output, StreamOutputType type)
{
    std::lock_guard lock(m_mutex);
    if (!output)
        return std::unexpected(captureError(CaptureErrorCode::invalidConfiguration, "no output"));
    if (m_capturing || m_starting)
        return std::unexpected(captureError(CaptureErrorCode::alreadyCapturing, "outputs are added before the start"));
    (type == StreamOutputType::screen ? m_screenOutputs : m_audioOutputs).push_back(output);
    return {};
}

base::VoidResult CaptureStream::startCapture()
{
    return startCapture(std::chrono::steady_clock::now() + AudioSource::kAnswerLimit);
}

base::VoidResult CaptureStream::startCapture(const SoundDeadline& soundAnswerBy)
{
    std::vector<CaptureStreamOutput*> screenOutputs;
    std::vector<CaptureStreamOutput*> audioOutputs;
    std::shared_ptr<base::DispatchQueue> retired;
    {
        std::lock_guard lock(m_mutex);
        if (m_capturing || m_starting)
            return std::unexpected(
                captureError(CaptureErrorCode::alreadyCapturing, "the stream is already capturing"));
        if (auto ok = checkConfiguration(m_filter, m_configuration); !ok)
            return ok;
        // The output lists are fixed from here on (addStreamOutput refuses
        // while starting), so the capture threads read their own copies
        // without a lock.
        m_starting = true;
        screenOutputs = m_screenOutputs;
        audioOutputs = m_audioOutputs;
        retired = std::move(m_retiredEvents);
    }
    retired.reset(); // joined outside the lock
    // The lock is not held from here on while the start waits (for the X
    // server, for the sound server): the screen's thread takes it to ask for
    // a complete frame, and its pictures must not wait for the sound.
    const auto ended = [this](auto outcome) {
        {
            std::lock_guard lock(m_mutex);
            m_starting = false;
        }
        m_startEnded.notify_all();
        return outcome;
    };

    // Failures reach the delegate from a queue of their own, so that it may
    // stop or destroy the stream from there (a source's own thread cannot
    // join itself).
    auto events = std::make_shared<base::DispatchQueue>("CaptureEvents");
    CaptureStreamDelegate* delegate = m_delegate;
    const auto report = [events, delegate](void (CaptureStreamDelegate::*call)(const base::Error&)) {
        return [events, delegate, call](const base::Error& error) {
            if (delegate)
                events->async([delegate, call, error] { (delegate->*call)(error); });
        };
    };

    auto screen = m_backend->makeScreenSource(m_filter, m_configuration);
    auto started = screen->start(
        [outputs = std::move(screenOutputs)](const ScreenFramePtr& frame) {
            for (CaptureStreamOutput* o : outputs)
                o->didOutputScreenFrame(frame);
        },
        report(&CaptureStreamDelegate::didStopWithError));
    if (!started)
        return ended(started);
    {
        // The screen records from here on, also while the system audio's
        // start below waits for its server.
        std::lock_guard lock(m_mutex);
        m_events = events;
        m_excludesWindows = screen->excludesWindows();
        m_screen = std::move(screen);
    }

    std::unique_ptr<AudioSource> audio;
    if (m_configuration.capturesAudio && !audioOutputs.empty()) {
        audio = m_backend->makeSystemAudioSource(m_configuration);
        if (delegate)
            audio->setLossHandler([delegate](int64_t soundEndNs, const std::string& why) {
                delegate->audioOutputWasLost(soundEndNs, why);
            });
        auto audioStarted = audio->start(
            [outputs = std::move(audioOutputs)](const AudioBuffer& buffer) {
                for (CaptureStreamOutput* o : outputs)
                    o->didOutputAudioBuffer(buffer);
            },
            report(&CaptureStreamDelegate::audioOutputDidFail), soundAnswerBy);
        if (!audioStarted) {
            // The system audio is optional: the screen goes on without it
            // (a sound server that does not answer must not cost the picture).
            audio.reset();
            report(&CaptureStreamDelegate::audioOutputDidFail)(audioStarted.error());
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_audio = std::move(audio);
        m_capturing = true;
    }
    return ended(base::VoidResult{});
}

base::VoidResult CaptureStream::stopCapture()
{
    std::unique_ptr<ScreenSource> screen;
    std::unique_ptr<AudioSource> audio;
    std::shared_ptr<base::DispatchQueue> events;
    {
        // A start under way ends first (its wait for the sound server is
        // bounded by its deadline, which a stop given to the owner ends).
        std::unique_lock lock(m_mutex);
        m_startEnded.wait(lock, [this] { return !m_starting; });
        screen = std::move(m_screen);
        audio = std::move(m_audio);
        events = std::move(m_events);
        m_capturing = false;
    }
    if (audio)
        audio->stop();
    if (screen)
        screen->stop();
    if (events) {
        events->stop(); // delivers a failure still queued; from its own task it only stops accepting
        if (events->isCurrent()) {
            // Called by the delegate from the queue: the queue is joined later,
            // from another thread (the next start, or the destructor).
            std::lock_guard lock(m_mutex);
            m_retiredEvents = std::move(events);
        }
    }
    return {};
}

bool CaptureStream::isCapturing() const
{
    std::lock_guard lock(m_mutex);
    return m_capturing;
}

void CaptureStream::requestCompleteFrame()
{
    std::lock_guard lock(m_mutex);
    if (m_screen)
        m_screen->requestCompleteFrame();
}

bool CaptureStream::audioWaitsForServer() const
{
    std::lock_guard lock(m_mutex);
    return m_audio && m_audio->waitsForServer();
}

bool CaptureStream::excludesWindows() const
{
    std::lock_guard lock(m_mutex);
    return m_excludesWindows;
}

} // namespace daderuz::platform
