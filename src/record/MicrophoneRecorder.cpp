#include "record/MicrophoneRecorder.h"

#include "base/SettingsKeys.h"
#include "record/AudioDeviceManager.h"
#include "record/ProjectLogLine.h"
#include "record/RecordingStateManager.h"
#include "record/WriterSupport.h"

// Lines go to the project's log, and only while the recorder holds one.
#define MIC_LOG(PLOG, ...) DZ_PROJECT_LOG(logger(), PLOG, __VA_ARGS__)

namespace daderuz::record {

bool soundServerAway(const base::Error& error)
{
    return error.domain == platform::kCaptureErrorDomain &&
           (error.code == static_cast<int>(platform::CaptureErrorCode::noAnswer) ||
            error.code == static_cast<int>(platform::CaptureErrorCode::connectionFailed));
}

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
    // The reason reaches the user with the notice that the microphone is not recorded.
    m_states.setState(SourceState::error(makeError(RecordError::setupFailed, detail.empty() ? std::string(message)
                                                                                          : detail)),
                      RecordingSource::microphone);
}

void MicrophoneRecorder::setupAudioCapture(base::ProjectLogSinkPtr logger, platform::AudioSource::Deadline answerBy)
{
    {
        std::lock_guard lock(m_mutex);
        m_currentLogger = std::move(logger);
    }
    m_states.setState(SourceState::preparing(), RecordingSource::microphone);
    setupAudioSession(answerBy);
}

bool MicrophoneRecorder::setupAudioSession(platform::AudioSource::Deadline answerBy)
{
    {
        std::lock_guard lock(m_mutex);
        m_captureSession.reset();
        m_device.reset();
        m_target = {};
        m_answerBy = answerBy;
        m_writeFailure.reset();
    }
    const auto stored = m_devices.savedMicrophoneID();
    const auto listed = m_devices.listMicrophones(answerBy);
    std::optional<platform::AudioSourceInfo> device;
    if (listed) {
        device = findCaptureDevice(*listed, stored);
    } else if (stored && soundServerAway(listed.error())) {
        // A server that does not answer (held, swamped) holds the start no
        // longer, and one that takes no connection (not running yet,
        // restarting, its queue of connections full) says nothing about the
        // microphones: the stored microphone is recorded from when the
        // server answers, or its stream says then that it is gone.
        device = platform::AudioSourceInfo{stored->toStdString(), stored->toStdString(), false, {}};
        MIC_LOG(PLOGW, "The sound server did not list the microphones ({}): the stored microphone {} is recorded "
                       "from when the server answers",
                listed.error().message, device->name);
    } else if (!listed) {
        fail("Unable to access microphone: the microphones cannot be listed: ", listed.error().message);
        return false;
    }
    if (!device) {
        fail("Unable to access microphone: ",
             stored ? stored->toStdString() + " is not connected" : std::string("no microphone is chosen"));
        return false;
    }
    MIC_LOG(PLOGI, "Audio format: {}", device->sampleSpec.empty() ? std::string("not known yet") : device->sampleSpec);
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
    // Ready with its first sound (captureOutput), as the system audio is.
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
    Target target;
    base::ProjectLogSinkPtr sink;
    platform::AudioSource::Deadline answerBy;
    {
        std::lock_guard lock(m_mutex);
        if (m_running)
            return {};
        stream = m_captureSession;
        target = m_target;
        sink = m_currentLogger;
        answerBy = m_answerBy;
    }
    if (!stream)
        return base::fail(kRecordErrorDomain, static_cast<int>(RecordError::setupFailed), "No microphone is set up");
    AudioWriterFeed::Setup setup;
    setup.writer = target.writer;
    setup.what = "Microphone sound";
    setup.threadName = "micWriter";
    setup.logger = std::move(sink);
    setup.writeFailed = [this, writeFailed = target.writeFailed](const base::Error& error) {
        m_writeFailure.report(writeFailed, error);
    };
    setup.queueChunks = m_queueChunks;
    auto feed = std::make_shared<AudioWriterFeed>(std::move(setup), m_states);
    {
        std::lock_guard lock(m_mutex);
        m_feed = feed;
    }
    stream->setLossHandler([this](int64_t soundEndNs, const std::string& why) {
        std::function<void(int64_t, const std::string&)> didLose;
        std::shared_ptr<AudioWriterFeed> lostFeed;
        {
            std::lock_guard lock(m_mutex);
            didLose = m_target.didLose;
            lostFeed = m_feed;
        }
        if (lostFeed)
            lostFeed->interrupt();
        if (didLose)
            didLose(soundEndNs, why);
    });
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
                                 },
                                 answerBy);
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

void MicrophoneRecorder::waitForSoundUntil(base::MediaTime end, std::chrono::milliseconds limit)
{
    std::shared_ptr<AudioWriterFeed> feed;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        feed = m_feed;
    }
    // Only a track that takes sound gets more of it.
    if (const auto state = m_states.state(RecordingSource::microphone); feed && state && state->isRecording())
        feed->waitForSoundUntil(end, limit);
}

bool MicrophoneRecorder::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool MicrophoneRecorder::waitsForServer() const
{
    std::lock_guard lock(m_mutex);
    return m_running && m_captureSession && m_captureSession->waitsForServer();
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
    if (!target.writer || !target.recordingTime || !target.sessionStarted || !target.takesSoundAt) {
        MIC_LOG(PLOGE, "Writer or writer input is not available");
        return;
    }
    const auto time = target.recordingTime(buffer.timestampNs);
    if (time && !target.takesSoundAt(*time))
        return; // past the tracks' end
    // Its first sound since the start or its loss joins the track at its time.
    if (target.track && time)
        target.track->join(*time, target.sessionStarted());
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

    std::shared_ptr<AudioWriterFeed> feed;
    {
        std::lock_guard lock(m_mutex);
        feed = m_feed;
    }
    if (feed)
        feed->append(buffer, *time);
}

void MicrophoneRecorder::endFeed()
{
    std::shared_ptr<AudioWriterFeed> feed;
    {
        std::lock_guard lock(m_mutex);
        feed = std::move(m_feed);
    }
    if (feed)
        feed->finish();
}

} // namespace daderuz::record
