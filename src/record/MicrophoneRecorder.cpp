#include "record/MicrophoneRecorder.h"

#include "base/SettingsKeys.h"
#include "record/AudioDeviceManager.h"
#include "record/ProjectLogLine.h"
#include "record/RecordingStateManager.h"
#include "record/WriterSupport.h"

#include <pthread.h>

#include <cstdlib>

// Lines go to the project's log, and only while the recorder holds one.
#define MIC_LOG(PLOG, ...) DZ_PROJECT_LOG(logger(), PLOG, __VA_ARGS__)

namespace daderuz::record {

MicrophoneRecorder& MicrophoneRecorder::shared()
{
    static auto* recorder = new MicrophoneRecorder(AudioDeviceManager::shared(), RecordingStateManager::shared());
    return *recorder;
}

MicrophoneRecorder::MicrophoneRecorder(AudioDeviceManager& devices, RecordingStateManager& states,
                                       size_t queueChunks)
    : m_devices(devices), m_states(states), m_queueChunks(queueChunks)
{
}

MicrophoneRecorder::~MicrophoneRecorder() { stopRecording(); }

base::ProjectLogSinkPtr MicrophoneRecorder::logger() const
{
    std::lock_guard lock(m_mutex);
    return m_currentLogger;
}

void MicrophoneRecorder::fail(const char* message, const std::string& detail)
{
    MIC_LOG(PLOGE, "{}{}", message, detail);
    m_states.setState(SourceState::error(RecordError::setupFailed), RecordingSource::microphone);
}

void MicrophoneRecorder::setupAudioCapture(base::ProjectLogSinkPtr logger)
{
    {
        std::lock_guard lock(m_mutex);
        m_currentLogger = std::move(logger);
    }
    m_states.setState(SourceState::preparing(), RecordingSource::microphone);
    setupAudioSession();
}

bool MicrophoneRecorder::setupAudioSession()
{
    {
        std::lock_guard lock(m_mutex);
        m_captureSession.reset();
        m_device.reset();
        m_target = {};
        m_writeFailure.reset();
    }
    const auto device = m_devices.savedMicrophoneDevice();
    if (!device) {
        fail("Unable to access microphone");
        return false;
    }
    MIC_LOG(PLOGI, "Audio format: {}", device->sampleSpec);
    platform::StreamConfiguration configuration;
    configuration.sampleRate = kSampleRate;
    configuration.channelCount = kChannelCount;
    std::shared_ptr<platform::AudioSource> stream =
        platform::AudioDevices::shared().makeRecordStream(device->name, configuration, "Microphone", "audioQueue");
    if (!stream) {
        fail("Unable to create audio input: ", "no record stream for " + device->name);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_captureSession = std::move(stream);
        m_device = device;
    }
    m_states.setState(SourceState::ready(), RecordingSource::microphone);
    return true;
}

void MicrophoneRecorder::setTarget(Target target)
{
    std::lock_guard lock(m_mutex);
    m_target = std::move(target);
}

base::VoidResult MicrophoneRecorder::startRunning()
{
    std::shared_ptr<platform::AudioSource> stream;
    {
        std::lock_guard lock(m_mutex);
        if (m_running)
            return {};
        stream = m_captureSession;
    }
    if (!stream)
        return base::fail(kRecordErrorDomain, static_cast<int>(RecordError::setupFailed), "No microphone is set up");
    auto feed = std::make_shared<Feed>(m_queueChunks);
    feed->thread = std::thread([this, feed = feed.get()] {
        ::pthread_setname_np(::pthread_self(), "micWriter");
        runWriterFeed(*feed);
    });
    {
        std::lock_guard lock(m_mutex);
        m_feed = feed;
    }
    auto started = stream->start([this](const platform::AudioBuffer& buffer) { captureOutput(buffer); },
                                 [this](const base::Error& error) {
                                     std::function<void(const base::Error&)> didFail;
                                     {
                                         std::lock_guard lock(m_mutex);
                                         didFail = m_target.didFail;
                                     }
                                     MIC_LOG(PLOGE, "The microphone stopped: {}", error.message);
                                     if (didFail)
                                         didFail(error);
                                 });
    if (!started) {
        endFeed();
        fail("Unable to create audio input: ", started.error().message);
        return started;
    }
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
    }
    MIC_LOG(PLOGI, "Audio enabled: true");
    MIC_LOG(PLOGI, "Audio active: true");
    return {};
}

void MicrophoneRecorder::stopRecording()
{
    std::shared_ptr<platform::AudioSource> stream;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        m_running = false;
        stream = m_captureSession;
    }
    stream->stop(); // no buffer is handled after this
    endFeed();
    m_states.setState(SourceState::notStarted(), RecordingSource::microphone);
}

bool MicrophoneRecorder::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::optional<platform::AudioSourceInfo> MicrophoneRecorder::device() const
{
    std::lock_guard lock(m_mutex);
    return m_device;
}

void MicrophoneRecorder::captureOutput(const platform::AudioBuffer& buffer)
{
    if (!buffer.samples || buffer.frameCount <= 0 || buffer.sampleRate <= 0 || buffer.channelCount <= 0) {
        MIC_LOG(PLOGE, "Invalid sample buffer received");
        return;
    }
    Target target;
    {
        std::lock_guard lock(m_mutex);
        target = m_target;
    }
    if (!target.writer || !target.recordingTime || !target.sessionStarted || !target.isRecording) {
        MIC_LOG(PLOGE, "Writer or writer input is not available");
        return;
    }
    if (!target.isRecording())
        return;
    const auto time = target.recordingTime(buffer.timestampNs);
    auto state = m_states.state(RecordingSource::microphone);
    if (!state)
        return; // no longer part of the recording
    if (state->isPreparing() && time) {
        m_states.setFirstFrameTime(*time, RecordingSource::microphone);
        m_states.setState(SourceState::ready(), RecordingSource::microphone);
    }
    if (!m_states.allSourcesReady())
        return;
    // The writer's session begins with the screen's first picture.
    if (state = m_states.state(RecordingSource::microphone); state && state->isReady() && target.sessionStarted())
        m_states.setState(SourceState::recording(), RecordingSource::microphone);
    if (state = m_states.state(RecordingSource::microphone); !state || !state->isRecording())
        return;
    if (!time)
        return; // captured while paused

    std::shared_ptr<Feed> feed;
    {
        std::lock_guard lock(m_mutex);
        feed = m_feed;
    }
    if (feed)
        queueForWriter(*feed, buffer, *time);
}

int64_t MicrophoneRecorder::Chunk::endNs() const
{
    return time.convertScale(1'000'000'000).value + frames() * 1'000'000'000 / sampleRate;
}

void MicrophoneRecorder::queueForWriter(Feed& feed, const platform::AudioBuffer& buffer, base::MediaTime time)
{
    std::unique_lock lock(feed.mutex);
    // A buffer that does not follow the chunk (a hole in the stream, a
    // corrected clock) begins a chunk of its own, so each keeps its time.
    constexpr int64_t kFollowsNs = 1'000'000;
    if (feed.building &&
        (feed.building->sampleRate != buffer.sampleRate || feed.building->channelCount != buffer.channelCount ||
         std::llabs(time.convertScale(1'000'000'000).value - feed.building->endNs()) > kFollowsNs))
        pushChunkLocked(feed);
    if (!feed.building) {
        feed.building.emplace();
        feed.building->sampleRate = buffer.sampleRate;
        feed.building->channelCount = buffer.channelCount;
        feed.building->time = time;
        feed.building->samples.reserve(static_cast<size_t>(kChunkFrames + buffer.frameCount) * buffer.channelCount);
    }
    feed.building->samples.insert(feed.building->samples.end(), buffer.samples,
                                  buffer.samples + static_cast<size_t>(buffer.frameCount) * buffer.channelCount);
    if (feed.building->frames() >= kChunkFrames)
        pushChunkLocked(feed);
}

void MicrophoneRecorder::pushChunkLocked(Feed& feed)
{
    if (!feed.building)
        return;
    Chunk chunk = std::move(*feed.building);
    feed.building.reset();
    const int64_t frames = chunk.frames();
    const base::MediaTime time = chunk.time;
    const int rate = chunk.sampleRate;
    if (feed.queue.push(std::move(chunk)) != base::PushOutcome::queued) {
        if (!feed.lostFrom) {
            feed.lostFrom = time;
            feed.lostFrames = 0;
            feed.lostRate = rate;
        }
        feed.lostFrames += frames;
        return;
    }
    logLostStretchLocked(feed);
    ++feed.pushed;
    feed.queuedFrames += frames;
    feed.peakQueuedFrames = std::max(feed.peakQueuedFrames, feed.queuedFrames);
}

void MicrophoneRecorder::logLostStretchLocked(Feed& feed)
{
    if (!feed.lostFrom)
        return;
    // Placed on the movie's time line, which begins at the screen's start.
    const base::MediaTime start = m_states.sourceRecordingTime();
    const double at = (start.isValid() ? *feed.lostFrom - start : *feed.lostFrom).seconds();
    MIC_LOG(PLOGE, "Writer input is not ready for more data: {:.3f} s of sound lost at {:.3f} s into the recording",
            static_cast<double>(feed.lostFrames) / feed.lostRate, at);
    feed.lostFrom.reset();
}

void MicrophoneRecorder::runWriterFeed(Feed& feed)
{
    while (auto chunk = feed.queue.pop()) {
        handOver(feed, *chunk);
        {
            std::lock_guard lock(feed.mutex);
            ++feed.handed;
            feed.queuedFrames -= chunk->frames();
        }
        feed.changed.notify_all();
    }
}

void MicrophoneRecorder::handOver(Feed& feed, const Chunk& chunk)
{
    Target target;
    {
        std::lock_guard lock(m_mutex);
        target = m_target;
    }
    if (!target.writer)
        return;
    platform::AudioSample sample;
    sample.samples = chunk.samples.data();
    sample.frameCount = static_cast<int>(chunk.frames());
    sample.sampleRate = chunk.sampleRate;
    sample.channelCount = chunk.channelCount;
    sample.presentationTime = chunk.time;
    // The writer's input is full while its encoder is behind: wait for room.
    constexpr auto kRetry = std::chrono::milliseconds(5);
    auto appended = target.writer->appendAudio(sample);
    while (appended && *appended == platform::AppendOutcome::dropped) {
        {
            std::unique_lock lock(feed.mutex);
            if (feed.changed.wait_for(lock, kRetry, [&] { return feed.stopping; })) {
                if (!feed.lostFrom) {
                    feed.lostFrom = chunk.time;
                    feed.lostFrames = 0;
                    feed.lostRate = chunk.sampleRate;
                }
                feed.lostFrames += chunk.frames();
                return;
            }
        }
        appended = target.writer->appendAudio(sample);
    }
    if (appended)
        return;
    if (isWriterError(appended.error(), platform::MediaWriterError::invalidSample)) {
        MIC_LOG(PLOGE, "Sample buffer became invalid");
        return;
    }
    // Appends after the stop began (the input is finished) are expected.
    if (isWriterError(appended.error(), platform::MediaWriterError::inputFinished))
        return;
    m_writeFailure.report(target.writeFailed, appended.error());
}

void MicrophoneRecorder::flush(std::chrono::milliseconds limit)
{
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard lock(m_mutex);
        feed = m_feed;
    }
    if (!feed)
        return;
    std::unique_lock lock(feed->mutex);
    pushChunkLocked(*feed);
    const int64_t wanted = feed->pushed;
    feed->changed.wait_for(lock, limit, [&] { return feed->handed >= wanted; });
}

void MicrophoneRecorder::endFeed()
{
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard lock(m_mutex);
        feed = std::move(m_feed);
    }
    if (!feed)
        return;
    {
        std::unique_lock lock(feed->mutex);
        pushChunkLocked(*feed);
    }
    // What is queued is still handed over; a writer whose input has ended
    // refuses it at once, and one that stays full is not waited for.
    feed->queue.close();
    {
        std::lock_guard lock(feed->mutex);
        feed->stopping = true;
    }
    feed->changed.notify_all();
    feed->thread.join();
    std::lock_guard lock(feed->mutex);
    logLostStretchLocked(*feed);
    MIC_LOG(PLOGI, "Microphone sound waiting for the writer: at most {:.3f} s",
            static_cast<double>(feed->peakQueuedFrames) / kSampleRate);
}

} // namespace daderuz::record
