#include "record/RecordEngine.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/MainThread.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/ProjectLogger.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "record/AudioWriterFeed.h"
#include "record/MouseTrackerRecording.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "record/StreamSetup.h"
#include "record/WriterSupport.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <thread>

#include <pthread.h>

// The engine's lines go to the project's log, and only while it holds one.
#define ENGINE_LOG(PLOG, ...)                                                                                  \
    do {                                                                                                       \
        if (const auto engineLogger = currentLogger())                                                         \
            PLOG(engineLogger, __VA_ARGS__);                                                                   \
    } while (false)
// Failures always reach the application log, and the project's when there is one.
#define ENGINE_FAIL(...) PLOGE(currentLogger(), __VA_ARGS__)

namespace daderuz::record {

namespace {

using base::MediaTime;
using platform::MediaWriter;
namespace names = base::notifications;

constexpr int64_t kNsPerSecond = 1'000'000'000;

MediaTime nsTime(int64_t ns) { return MediaTime::make(ns, static_cast<int32_t>(kNsPerSecond)); }

// Where a recording stopped at `stopNs` (its time line) ends. The movie
// writer ends the movie at the tick nearest its session end and places each
// picture on the first tick at or after its time, so a picture in the tick
// before the stop may stand on the tick after it. The tracks therefore end at
// a tick K, the first at least a tick after the stop: every picture (all
// stamped before the stop) stands on a tick before K, the movie's session
// ends at K - 1/2 (rounded up to the nanosecond, which still rounds to K),
// and its last picture ends at K, with the sound tracks.
struct TrackEnds {
    MediaTime pictures;
    MediaTime tracks;
};

TrackEnds trackEnds(int64_t stopNs, const std::optional<MediaTime>& sessionStart, int frameRate)
{
    if (!sessionStart || frameRate <= 0)
        return {nsTime(stopNs), nsTime(stopNs)};
    const int64_t startNs = sessionStart->convertScale(static_cast<int32_t>(kNsPerSecond)).value;
    const int64_t sinceStart = std::max<int64_t>(0, stopNs - startNs);
    // K = ceil(sinceStart x rate) + 1.
    const int64_t k = (sinceStart * frameRate + kNsPerSecond - 1) / kNsPerSecond + 1;
    const int64_t picturesNs = ((2 * k - 1) * kNsPerSecond + 2 * frameRate - 1) / (2 * frameRate);
    const int64_t tracksNs = (k * kNsPerSecond + frameRate / 2) / frameRate;
    return {nsTime(startNs + picturesNs), nsTime(startNs + tracksNs)};
}

base::VoidResult engineFailure(RecordEngineError code, std::string message)
{
    return std::unexpected(base::Error{kRecordEngineErrorDomain, static_cast<int>(code), std::move(message)});
}

void post(const char* name) { base::NotificationCenter::defaultCenter().post(QString::fromLatin1(name)); }

// The screen movie's settings from the recording settings: codec, rate, and
// the bit rate the size, rate and quality give. The writer's queue can hold
// every buffer of the capture (a picture being converted gives its buffer
// back before the next is taken from the queue): the capture then waits for
// the writer, which never drops a picture.
platform::VideoWriterSettings screenWriterSettings(int width, int height, int captureBuffers)
{
    platform::VideoWriterSettings s;
    s.queueCapacity = static_cast<size_t>(std::max(1, captureBuffers));
    s.codec = platform::videoCodecForEncoderSetting(base::Defaults::encoder().toStdString());
    s.width = width;
    s.height = height;
    s.expectedFrameRate = base::Defaults::frameRate();
    s.averageBitRate =
        platform::screenBitRate(s.codec, base::Defaults::videoQuality(), s.expectedFrameRate, width, height);
    return s;
}

// The first file an editor needs that the folder lacks, or null.
const char* missingRequiredFile(const std::filesystem::path& folder)
{
    for (const char* name : project::ProjectManager::kRequiredFiles) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(folder / name, ec))
            return name;
    }
    return nullptr;
}

// The file system or the user's quota is full.
bool isDiskFull(const base::Error& error)
{
    return (error.domain == platform::kMediaWriterErrorDomain &&
            error.code == static_cast<int>(platform::MediaWriterError::diskFull)) ||
           (error.domain == base::files::kPosixDomain && (error.code == ENOSPC || error.code == EDQUOT));
}

// Finishes a writer on its own thread; the future holds the outcome. The
// writer is kept until its completion, as by finishWriter().
std::future<base::VoidResult> finishAsync(const std::shared_ptr<MediaWriter>& writer)
{
    auto promise = std::make_shared<std::promise<base::VoidResult>>();
    auto done = promise->get_future();
    writer->finishWriting([writer, promise](const base::VoidResult& outcome) { promise->set_value(outcome); });
    return done;
}

} // namespace

RecordEngine& RecordEngine::shared()
{
    // Never destroyed: a stop still finishing files when the process ends
    // must not meet a destroyed engine.
    static auto* engine = new RecordEngine();
    return *engine;
}

RecordEngine::WriterFactories RecordEngine::realWriterFactories()
{
    WriterFactories factories;
    factories.movie = [](const Path& file, const platform::VideoWriterSettings& s) {
        return MediaWriter::makeMovieWriter(file, s);
    };
    factories.audio = [](const Path& file, const platform::AudioWriterSettings& s) {
        return MediaWriter::makeAudioWriter(file, s);
    };
    return factories;
}

RecordEngine::RecordEngine()
    : m_host(std::make_shared<RecordEngineHost>()),
      m_writerFactories(realWriterFactories()),
      m_devices(m_microphoneTrack, RecordingDevices::Hooks{
          [this](int64_t ns) { return recordingTime(ns); },
          [this] {
              std::lock_guard lock(m_mutex);
              return m_sessionsOpen;
          },
          [this] { return m_isRecording.load(); },
          [this](MediaTime time) { return takesSoundAt(time); },
          [this](const char* messageKey, const WarningDetail& detail) {
              notifyUser("recording_warning_title", messageKey, detail);
          },
          [this] { return currentLogger(); },
          [this](int64_t soundEndNs, const std::string& why) {
              soundLost(m_microphoneTrack, soundEndNs, why);
          }})
{
}

RecordEngine::~RecordEngine() { m_queue.stop(); }

// ---- state ----

bool RecordEngine::hasCaptureStream() const
{
    std::lock_guard lock(m_mutex);
    return m_captureStream != nullptr;
}

std::optional<RecordEngine::Path> RecordEngine::currentProjectDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_currentProjectDirectory;
}

std::shared_ptr<project::VideoConfig> RecordEngine::currentVideoConfig() const
{
    std::lock_guard lock(m_mutex);
    return m_currentVideoConfig;
}

std::optional<RecordingConfig> RecordEngine::currentRecordingConfig() const
{
    std::lock_guard lock(m_mutex);
    return m_currentRecordingConfig;
}

base::ProjectLogSinkPtr RecordEngine::currentLogger() const
{
    std::lock_guard lock(m_mutex);
    return m_currentLogger;
}

std::shared_ptr<MouseTracker> RecordEngine::mouseTracker() const
{
    std::lock_guard lock(m_mutex);
    return m_mouseTracker;
}

MediaTime RecordEngine::timeOffset() const { return nsTime(m_pause.pausedNs()); }

std::optional<MediaTime> RecordEngine::recordingTime(int64_t captureNs) const
{
    const auto mapped = m_pause.map(captureNs);
    if (!mapped)
        return std::nullopt;
    return nsTime(*mapped);
}

void RecordEngine::setHost(std::shared_ptr<RecordEngineHost> host)
{
    std::lock_guard lock(m_mutex);
    m_host = host ? std::move(host) : std::make_shared<RecordEngineHost>();
}

std::shared_ptr<RecordEngineHost> RecordEngine::host() const
{
    std::lock_guard lock(m_mutex);
    return m_host;
}

void RecordEngine::setUserNotifier(UserNotifier notifier)
{
    std::lock_guard lock(m_mutex);
    m_notifier = std::move(notifier);
}

void RecordEngine::setWriterFactories(WriterFactories factories)
{
    std::lock_guard lock(m_mutex);
    m_writerFactories = std::move(factories);
}

void RecordEngine::setInputPlatform(InputPlatformFactory factory)
{
    std::lock_guard lock(m_mutex);
    m_inputPlatform = std::move(factory);
}

void RecordEngine::notifyUser(const char* titleKey, const char* messageKey, const WarningDetail& detail,
                              std::optional<double> missingFromSec) const
{
    UserNotifier notifier;
    {
        std::lock_guard lock(m_mutex);
        notifier = m_notifier;
    }
    base::runOnMain([notifier, host = host(), titleKey, messageKey, detail, missingFromSec] {
        // Every line in the interface's language where the reason is the
        // engine's own; the project log has the English one.
        QString message = project::localized(QString::fromLatin1(messageKey));
        if (missingFromSec)
            message += QStringLiteral("\n") +
                       project::localized(QStringLiteral("sound_missing_from")).arg(*missingFromSec, 0, 'f', 1);
        else if (detail.key)
            message += QStringLiteral("\n") +
                       project::localized(QString::fromLatin1(detail.key)).arg(detail.argument, 0, 'g', 3);
        else if (!detail.text.empty())
            message += QStringLiteral("\n") + QString::fromStdString(detail.text);
        const QString title = project::localized(QString::fromLatin1(titleKey));
        if (notifier)
            notifier(title, message);
        else
            host->showWarning(title, message);
    });
}

void RecordEngine::report(std::function<void(RecordEngineHost&)> call) const
{
    if (m_quitting.load())
        return;
    base::runOnMain([host = host(), call = std::move(call)] { call(*host); });
}

// ---- start ----

base::VoidResult RecordEngine::startRecording(const RecordingConfig& request,
                                              const std::optional<CaptureTarget>& target)
{
    std::lock_guard operation(m_operationMutex);
    if (m_isRecording.load())
        return engineFailure(RecordEngineError::alreadyRecording, "A recording runs already");

    if (!target) {
        ENGINE_FAIL("Failed to get display ID");
        auto failed = engineFailure(RecordEngineError::noDisplay, "Failed to get display ID");
        report([reason = failed.error()](RecordEngineHost& host) { host.recordingFailed(reason); });
        return failed;
    }

    // The start waits for the sound server no longer than kSoundStartWait in
    // all (listing the microphones and opening both streams), and no longer
    // once a stop or cancel is asked for: it then acts at once. A track whose
    // server answers later joins then; one still silent at kSoundAnswerLimit
    // is said to be missing.
    // A start that fails ends it too (`abandoned`).
    const auto abandoned = std::make_shared<std::atomic<bool>>(false);
    const platform::AudioSource::Deadline soundAnswerBy{
        std::chrono::steady_clock::now() + kSoundStartWait,
        [this, abandoned] { return m_stopAskedNs.load() > 0 || abandoned->load(); }};
    m_soundBoundNs = base::nowNs() + std::chrono::nanoseconds(kSoundAnswerLimit).count();
    m_soundBoundPassed = false;
    m_isRecording = true;
    m_soundEndNs = std::numeric_limits<int64_t>::max();
    m_movieBegun = false;
    m_changedFrames = 0;
    m_unchangedFrames = 0;
    m_pause.reset(kNsPerSecond / base::Defaults::frameRate()); // the screen's interval (StreamSetup)
    RecordingPauseState::shared().setPaused(false);
    m_systemAudioTrack.begin(request.recordSystemAudio);
    WriterFactories factories;
    {
        std::lock_guard lock(m_mutex);
        m_currentRecordingConfig = request;
        m_sessionStart.reset();
        m_sessionsOpen = false;
        m_screenFailureReported = false;
        m_systemAudioFailureReported = false;
        m_diskFullReported = false;
        m_streamFailed = false;
        factories = m_writerFactories;
    }

    {
        std::lock_guard held(m_heldMutex);
        m_startSetUp = false;
        m_heldPictures = {};
        m_picturesFlow = false;
    }

    // The capture begins before the start's files are written and synced and
    // before its other X queries (the mouse and keyboard recorder): the movie
    // begins with the screen at the press, whatever the disk and the sound
    // server do. Only what the capture needs comes first: its filter and size.
    const auto setup = setupStreamConfiguration(request, *target, nullptr);
    if (!setup)
        return failStart(RecordEngineError::streamConfigurationFailed, "Failed to setup stream configuration");
    platform::StreamConfiguration configuration = setup->configuration;
    // Without a size of its own the output has the captured area's size.
    const int width = configuration.width > 0 ? configuration.width : static_cast<int>(setup->captureWidth);
    const int height = configuration.height > 0 ? configuration.height : static_cast<int>(setup->captureHeight);
    if (request.recordSystemAudio) {
        // The system audio's sound reaches the recording only once its file
        // is open (a writer that cannot be made drops it, said so below).
        configuration.capturesAudio = true;
        configuration.sampleRate = 48000;
        configuration.channelCount = 2;
    }
    auto& states = RecordingStateManager::shared();
    states.setState(SourceState::preparing(), RecordingSource::screen);
    m_devices.begin(request);

    auto stream = std::make_shared<platform::CaptureStream>(setup->filter, configuration, this);
    {
        std::lock_guard lock(m_mutex);
        m_captureStream = stream;
    }
    if (auto added = stream->addStreamOutput(this, platform::StreamOutputType::screen); !added)
        return failStart(RecordEngineError::streamFailed,
                         fmt::format("Failed to add screen output to stream: {}", added.error().describe()));
    bool audioOutput = false;
    if (request.recordSystemAudio) {
        if (auto added = stream->addStreamOutput(this, platform::StreamOutputType::audio); !added)
            dropSystemAudio(added.error().message);
        else
            audioOutput = true;
    }
    // The capture's start waits for the sound server (until soundAnswerBy)
    // on a thread of its own, while this one writes the start's files once
    // the screen's first picture is taken; a start that fails meanwhile ends
    // that wait at once. The pictures the screen gives before the movie's
    // writer is ready are held (didOutputScreenFrame) and begin the movie
    // once it is.
    std::optional<base::VoidResult> captureStarted; // under m_heldMutex until joined
    std::jthread captureStart([&] {
        pthread_setname_np(pthread_self(), "CaptureStart");
        auto started = stream->startCapture(soundAnswerBy);
        {
            std::lock_guard held(m_heldMutex);
            captureStarted = std::move(started);
        }
        m_pictureHeld.notify_all();
    });
    {
        // The files follow the capture's first picture (at most
        // kFirstPictureWait later: an X server held by another client
        // holds the start no longer).
        std::unique_lock held(m_heldMutex);
        m_pictureHeld.wait_for(held, kFirstPictureWait, [&] {
            return m_heldPictures.first || (captureStarted && !*captureStarted) || m_stopAskedNs.load() > 0;
        });
    }
    const auto failSetup = [&](RecordEngineError code, const std::string& message) {
        abandoned->store(true);
        captureStart.join();
        return failStart(code, message);
    };

    auto& projects = project::ProjectManager::shared();
    const auto folder = projects.setupNewProject();
    if (!folder) {
        std::printf("Failed to setup recording\n");
        std::fflush(stdout);
        return failSetup(RecordEngineError::projectSetupFailed, "Failed to setup recording");
    }
    // Until the stop has finished the files, a crash leaves a folder that the
    // next launch packs instead of deleting.
    projects.markRecordingUnderWay(*folder);
    const auto videoConfig = projects.videoConfig(*folder);
    const auto logger = projects.projectLogger(*folder);
    videoConfig->setCurrentLogger(logger);
    {
        std::lock_guard lock(m_mutex);
        m_currentProjectDirectory = *folder;
        m_currentVideoConfig = videoConfig;
        m_currentLogger = logger;
    }
    ENGINE_LOG(PLOGV, "Display scale factor: {}", setup->scaleFactor);

    if (auto meta = projects.updateRecordMetaData(*folder, {setup->captureWidth, setup->captureHeight},
                                                  setup->scaleFactor, request.streamType);
        !meta)
        ENGINE_FAIL("Failed to set project record meta data: {}", meta.error().message);
    else
        ENGINE_LOG(PLOGI, "Successfully set project metadata");

    videoConfig->updateInputSize(width, height);
    videoConfig->updateFPS(base::Defaults::frameRate());
    ENGINE_LOG(PLOGI, "开始录制会话: {}", folder->filename().string());

    m_devices.startCamera(request, *folder, factories.movie);

    auto movie = factories.movie(*folder / files::kScreen, screenWriterSettings(width, height, configuration.queueDepth));
    if (!movie) {
        const bool badSettings = isWriterError(movie.error(), platform::MediaWriterError::invalidSettings) ||
                                 isWriterError(movie.error(), platform::MediaWriterError::encoderUnavailable);
        return failSetup(RecordEngineError::screenWriterFailed,
                         fmt::format("{}{}", badSettings ? "Failed to setup video writer: "
                                                         : "Failed to create AVAssetWriter for video: ",
                                     movie.error().describe()));
    }
    const WriterPtr screenWriter = std::move(*movie);
    {
        std::lock_guard lock(m_mutex);
        m_movieFrameRate = base::Defaults::frameRate();
    }
    ENGINE_LOG(PLOGI, "Successfully created AVAssetWriter for video");
    ENGINE_LOG(PLOGI, "Successfully set up video writer input");

    WriterPtr audioWriter;
    if (audioOutput) {
        auto audio = factories.audio(*folder / files::kSystemAudio, platform::AudioWriterSettings{});
        if (!audio) {
            ENGINE_FAIL("Failed to create AVAssetWriter for system audio: {}", audio.error().describe());
            dropSystemAudio(audio.error().message);
        } else {
            audioWriter = std::move(*audio);
            ENGINE_LOG(PLOGI, "Successfully created AVAssetWriter for system audio");
        }
    }

    {
        std::lock_guard lock(m_mutex);
        m_screenWriter = screenWriter;
        m_systemAudioWriter = audioWriter;
    }
    // The movie never waits for the sound: the track joins with its first
    // sound, at its time (silence before it).
    if (audioWriter)
        m_systemAudioTrack.open();
    ENGINE_LOG(PLOGI, "Successfully created SCStream");
    ENGINE_LOG(PLOGI, "Successfully added screen output to stream");
    if (audioWriter)
        ENGINE_LOG(PLOGI, "Successfully added audio output to stream");

    if (auto writing = screenWriter->startWriting(); !writing)
        return failSetup(RecordEngineError::screenWriterFailed,
                         fmt::format("Failed to start writing the video: {}", writing.error().describe()));
    if (audioWriter) {
        if (auto writing = audioWriter->startWriting(); !writing) {
            ENGINE_FAIL("Failed to start writing the system audio: {}", writing.error().describe());
            dropSystemAudio(writing.error().message);
        } else {
            AudioWriterFeed::Setup feed;
            feed.writer = audioWriter;
            feed.what = "System audio";
            feed.threadName = "sysAudioWriter";
            feed.logger = currentLogger();
            feed.writeFailed = [this](const base::Error& error) { reportWriterFailure(files::kSystemAudio, error); };
            auto made = std::make_shared<AudioWriterFeed>(std::move(feed), states);
            std::lock_guard lock(m_mutex);
            m_systemAudioFeed = std::move(made);
        }
    }

    startMouseTracker(*folder, request, target->displayID, setup->pointToPixelScale);
    // What the movie needs is ready: it begins with the picture held since
    // the press, if the screen gave one already.
    beginWithHeldPictures();

    // The screen records from the press; the system audio and then the
    // microphone wait for the sound server until the start's short bound at
    // most, and join the movie with their first sound.
    captureStart.join();
    if (!captureStarted || !*captureStarted)
        return failStart(RecordEngineError::streamFailed,
                         fmt::format("Failed to start stream capture: {}",
                                     captureStarted ? captureStarted->error().describe() : std::string("no outcome")));
    ENGINE_LOG(PLOGI, "Successfully started stream capture");
    m_devices.setupMicrophone(request, *folder, factories.audio, soundAnswerBy);
    m_devices.startMicrophoneCapture();
    report([folder = *folder](RecordEngineHost& host) { host.recordingStarted(folder); });
    return {};
}

base::VoidResult RecordEngine::failStart(RecordEngineError code, const std::string& message)
{
    ENGINE_FAIL("{}", message);
    std::shared_ptr<platform::CaptureStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = m_captureStream;
    }
    if (stream && stream->isCapturing())
        (void)stream->stopCapture();
    m_devices.abandon();
    const auto folder = currentProjectDirectory();
    cleanup();
    if (folder)
        removeProjectFolder(*folder);
    {
        std::lock_guard lock(m_mutex);
        m_currentProjectDirectory.reset();
    }
    auto failed = engineFailure(code, message);
    report([reason = failed.error()](RecordEngineHost& host) { host.recordingFailed(reason); });
    return failed;
}

void RecordEngine::startMouseTracker(const Path& folder, const RecordingConfig& request, uint32_t displayID,
                                     double pointToPixelScale)
{
    const auto display = MouseTracker::DisplayGeometry::of(displayID);
    InputPlatformFactory inputPlatform;
    {
        std::lock_guard lock(m_mutex);
        inputPlatform = m_inputPlatform;
    }
    // The tracker logs the loss itself; the user is told here.
    auto recording = std::make_shared<MouseTrackerRecording>(
        [this] { return m_pause.pausedNs(); },
        [this](const base::Error& error) {
            notifyUser("recording_warning_title", "mouse_events_not_recorded", error.message);
        });
    auto tracker = std::make_shared<MouseTracker>(display, currentLogger(),
                                                  MouseTracker::Capture{request.streamType, request.area},
                                                  currentVideoConfig(), pointToPixelScale, std::move(recording),
                                                  inputPlatform ? inputPlatform() : MouseTracker::Platform{});
    tracker->setCurrentProjectDirectory(folder);
    tracker->clearMouseEvents();
    {
        std::lock_guard lock(m_mutex);
        m_mouseTracker = tracker;
    }
    tracker->startTracking();
}

base::VoidResult RecordEngine::stopMouseTracker()
{
    // Writes the event files, the cursor images and "cursors.json".
    if (const auto tracker = mouseTracker())
        return tracker->stopTracking();
    return {};
}

void RecordEngine::soundBoundPassed()
{
    if (m_soundBoundPassed.exchange(true))
        return;
    std::shared_ptr<platform::CaptureStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = m_captureStream;
    }
    tellMissingAtBound(m_systemAudioTrack, stream && stream->audioWaitsForServer());
    tellMissingAtBound(m_microphoneTrack, m_devices.microphoneWaitsForServer());
}

void RecordEngine::tellMissingAtBound(TrackState& track, bool waitsForServer)
{
    const auto missing = track.missingAtBound(waitsForServer, kSoundAnswerLimit);
    if (!missing)
        return;
    ENGINE_LOG(PLOGW, "{} is not recorded yet: {}", track.name(), missing->text);
    notifyUser("recording_warning_title", track.messageKey(), *missing);
}

bool RecordEngine::soundLost(TrackState& track, int64_t soundEndNs, const std::string& why)
{
    if (!m_isRecording.load())
        return false;
    const TrackState::Loss loss = track.lose(why);
    if (loss == TrackState::Loss::ignored)
        return false;
    const double fromSec = secondsIntoRecording(soundEndNs);
    ENGINE_LOG(PLOGW, "{} is not recorded from {:.3f} s into the recording: {}", track.name(), fromSec, why);
    // A track that had not joined is told at the start's bound, once.
    if (loss == TrackState::Loss::afterJoined)
        notifyUser("recording_warning_title", track.messageKey(), why, fromSec);
    return true;
}

void RecordEngine::dropSystemAudio(const std::string& why)
{
    if (!m_systemAudioTrack.drop())
        return;
    ENGINE_LOG(PLOGW, "System audio is not recorded: {}", why);
    notifyUser("recording_warning_title", "system_audio_not_recorded", why);
}

// ---- samples ----

void RecordEngine::startSessions(MediaTime start)
{
    WriterPtr screen;
    WriterPtr audio;
    {
        std::lock_guard lock(m_mutex);
        if (m_sessionStart)
            return;
        m_sessionStart = start;
        m_movieBegun = true;
        screen = m_screenWriter;
        audio = m_systemAudioWriter;
    }
    // Every track begins at the screen's first picture.
    if (auto started = screen->startSession(start); !started)
        reportWriterFailure(files::kScreen, started.error());
    if (audio && audio->status() == MediaWriter::Status::writing)
        if (auto started = audio->startSession(start); !started)
            reportWriterFailure(files::kSystemAudio, started.error());
    m_devices.startSessions(start);
    {
        // Only now may the other threads append: a sample that reached a
        // writer between the claim above and its startSession() would fail
        // as "not started" and be reported to the user as lost.
        std::lock_guard lock(m_mutex);
        m_sessionsOpen = true;
    }
    auto& states = RecordingStateManager::shared();
    states.setSourceRecordingTime(start);
    states.setState(SourceState::recording(), RecordingSource::screen);
    // The pointer and cursor of this moment are the first mouse record.
    if (const auto tracker = mouseTracker())
        tracker->screenStarted();
    base::runOnMain([] { post(names::kRecordingStarted); });
}

void RecordEngine::didOutputScreenFrame(const platform::ScreenFramePtr& frame)
{
    if (!m_isRecording.load() || !frame)
        return;
    // The bound counts recording time: sound that first comes during a
    // pause joins after it, and is not missing meanwhile.
    if (!m_soundBoundPassed.load() && !m_pause.isPaused() && base::nowNs() >= m_soundBoundNs.load())
        soundBoundPassed();
    if (!m_picturesFlow.load()) {
        // Until the movie has begun, this thread and the start take turns
        // (beginWithHeldPictures), so that the pictures go in in order.
        std::lock_guard held(m_heldMutex);
        if (!m_picturesFlow.load()) {
            if (!m_startSetUp)
                holdPicture(frame);
            else
                writeScreenFrame(frame);
            m_picturesFlow = m_movieBegun.load();
            return;
        }
    }
    writeScreenFrame(frame);
}

void RecordEngine::holdPicture(const platform::ScreenFramePtr& frame)
{
    if (frame->status != platform::FrameStatus::complete || !frame->data || !m_pause.map(frame->timestampNs))
        return;
    if (const int64_t stopAsked = m_stopAskedNs.load(); stopAsked > 0 && frame->timestampNs >= stopAsked)
        return;
    auto& states = RecordingStateManager::shared();
    if (auto state = states.state(RecordingSource::screen); state && state->isPreparing()) {
        states.setFirstFrameTime(nsTime(*m_pause.map(frame->timestampNs)), RecordingSource::screen);
        states.setState(SourceState::ready(), RecordingSource::screen);
    }
    // The first (the screen at the press) and the latest since: two of the
    // capture's buffers at most, so that it never waits for them.
    (m_heldPictures.first ? m_heldPictures.latest : m_heldPictures.first) = frame;
    m_pictureHeld.notify_all();
}

void RecordEngine::beginWithHeldPictures()
{
    std::lock_guard held(m_heldMutex);
    m_startSetUp = true;
    HeldPictures pictures = std::exchange(m_heldPictures, {});
    if (!pictures.first)
        return; // the screen's first picture begins the movie when it comes
    // A camera begins the movie once its own pictures come (the picture on
    // the screen then, as before the held pictures); without one, the
    // movie begins with the first picture held.
    if (RecordingStateManager::shared().state(RecordingSource::camera))
        return;
    for (const platform::ScreenFramePtr& picture : {pictures.first, pictures.latest})
        if (picture)
            writeScreenFrame(picture);
    m_picturesFlow = m_movieBegun.load();
}

void RecordEngine::writeScreenFrame(const platform::ScreenFramePtr& frame)
{
    if (frame->status != platform::FrameStatus::complete || !frame->data) {
        if (m_movieBegun.load()) {
            ++m_unchangedFrames; // idle frames carry no picture
            return;
        }
        // The last picture went by while other sources were getting ready:
        // once they are, the movie begins with the picture on screen now,
        // also when the screen stays still.
        auto& states = RecordingStateManager::shared();
        if (auto state = states.state(RecordingSource::screen);
            state && state->isReady() && !m_pause.isPaused() && states.allSourcesReady()) {
            std::shared_ptr<platform::CaptureStream> stream;
            {
                std::lock_guard lock(m_mutex);
                stream = m_captureStream;
            }
            if (stream)
                stream->requestCompleteFrame();
        }
        return;
    }
    if (const int64_t stopAsked = m_stopAskedNs.load(); stopAsked > 0 && frame->timestampNs >= stopAsked)
        return; // pictures stop at the stop, also while it waits behind the start
    const auto mapped = m_pause.map(frame->timestampNs);
    if (!mapped)
        return; // captured while paused
    const MediaTime time = nsTime(*mapped);
    const MediaTime end = frame->durationNs > 0 ? nsTime(*mapped + frame->durationNs) : time;

    WriterPtr writer;
    {
        std::lock_guard lock(m_mutex);
        // A frame passes only when it ends after each of the recent ones.
        if (std::ranges::any_of(m_frameQueue.array, [&](const MediaTime& q) { return q >= end; })) {
            if (m_currentLogger)
                PLOGV(m_currentLogger, "sf");
            return;
        }
        m_frameQueue.append(end);
        writer = m_screenWriter;
    }

    auto& states = RecordingStateManager::shared();
    if (auto state = states.state(RecordingSource::screen); state && state->isPreparing()) {
        states.setFirstFrameTime(time, RecordingSource::screen);
        states.setState(SourceState::ready(), RecordingSource::screen);
    }
    if (!states.allSourcesReady())
        return;
    if (auto state = states.state(RecordingSource::screen);
        state && state->isReady() && states.latestFirstFrameTime() && writer &&
        writer->status() == MediaWriter::Status::writing)
        startSessions(time);
    if (auto state = states.state(RecordingSource::screen); !state || !state->isRecording() || !writer)
        return;

    platform::VideoSample sample;
    sample.format = platform::VideoPixelFormat::bgrx;
    sample.width = frame->width;
    sample.height = frame->height;
    sample.data = frame->data;
    sample.bytesPerRow = frame->bytesPerRow;
    sample.presentationTime = time;
    sample.owner = frame;
    ++m_changedFrames;
    if (auto appended = writer->appendVideo(sample); !appended && m_isRecording.load())
        reportWriterFailure(files::kScreen, appended.error());
}

bool RecordEngine::takesSoundAt(MediaTime time) const
{
    return time.convertScale(static_cast<int32_t>(kNsPerSecond)).value < m_soundEndNs.load();
}

void RecordEngine::didOutputAudioBuffer(const platform::AudioBuffer& buffer)
{
    if (!buffer.samples || buffer.frameCount <= 0)
        return;
    const auto mapped = m_pause.map(buffer.timestampNs);
    if (!mapped)
        return;
    const MediaTime time = nsTime(*mapped);
    // Also after the stop began: the sound before the tracks' end.
    if (!takesSoundAt(time))
        return;

    bool sessionsOpen = false;
    std::shared_ptr<AudioWriterFeed> feed;
    {
        std::lock_guard lock(m_mutex);
        sessionsOpen = m_sessionsOpen;
        feed = m_systemAudioFeed;
    }
    // Its first sound since the start or its loss joins the track at its time.
    m_systemAudioTrack.join(time, sessionsOpen);
    auto& states = RecordingStateManager::shared();
    auto state = states.state(RecordingSource::systemAudio);
    if (!state)
        return; // not (or no longer) part of the recording
    if (!sessionsOpen || !feed)
        return; // the tracks begin with the screen's first picture
    if (state->isReady())
        states.setState(SourceState::recording(), RecordingSource::systemAudio);
    feed->append(buffer, time);
}

void RecordEngine::reportWriterFailure(const char* file, const base::Error& error)
{
    const bool diskFull = isDiskFull(error);
    ENGINE_FAIL("Failed to write {}: {}", file, error.describe());
    {
        std::lock_guard lock(m_mutex);
        bool& reported = diskFull                                  ? m_diskFullReported
                         : std::string_view(file) == files::kScreen ? m_screenFailureReported
                                                                    : m_systemAudioFailureReported;
        if (std::exchange(reported, true))
            return;
    }
    // A full disk is its own cause: the user has to make room, not retry.
    notifyUser("recording_warning_title", diskFull ? "recording_disk_full" : "recording_write_failed", error.message);
}

void RecordEngine::didStopWithError(const base::Error& error)
{
    // The writers stay: the stop finishes them, so what was recorded is kept.
    ENGINE_FAIL("Stream stopped with error: {}", error.describe());
    {
        std::lock_guard lock(m_mutex);
        m_streamFailed = true;
    }
    notifyUser("recording_warning_title", "recording_stream_stopped", error.message);
}

void RecordEngine::audioOutputDidFail(const base::Error& error) { dropSystemAudio(error.message); }

void RecordEngine::audioOutputWasLost(int64_t soundEndNs, const std::string& why)
{
    // Its next sound joins the track at its time, as a late start's does,
    // and the feed logs from when.
    if (!soundLost(m_systemAudioTrack, soundEndNs, why))
        return;
    std::shared_ptr<AudioWriterFeed> feed;
    {
        std::lock_guard lock(m_mutex);
        feed = m_systemAudioFeed;
    }
    if (feed)
        feed->interrupt();
}

double RecordEngine::secondsIntoRecording(int64_t captureNs) const
{
    // Captured in a pause: where the recording stood then.
    auto mapped = m_pause.map(captureNs);
    if (!mapped)
        mapped = m_pause.map(m_pause.endTime(captureNs));
    bool sessionsOpen = false;
    {
        std::lock_guard lock(m_mutex);
        sessionsOpen = m_sessionsOpen;
    }
    if (!mapped || !sessionsOpen)
        return 0.0;
    return std::max(0.0, (nsTime(*mapped) - RecordingStateManager::shared().sourceRecordingTime()).seconds());
}

// ---- pause ----

void RecordEngine::togglePause()
{
    if (!m_isRecording.load())
        return;
    auto& pauseState = RecordingPauseState::shared();
    const int64_t now = base::nowNs();
    if (pauseState.isPaused()) {
        pauseState.setPaused(false);
        m_pause.resume(now);
        // The start's bound for the sound moves on by the pause.
        if (!m_soundBoundPassed.load())
            m_soundBoundNs += now - m_pausedAtNs;
        // The running time goes on from the value shown while paused, plus a second.
        auto& states = RecordingStateManager::shared();
        states.setStartTimeNs(states.clock().nowNs() - kNsPerSecond -
                              std::llround(states.lastElapsedTime() * static_cast<double>(kNsPerSecond)));
    } else {
        pauseState.setPaused(true);
        m_pause.pause(now);
        m_pausedAtNs = now;
    }
}

// ---- stop, cancel ----

void RecordEngine::removeProjectFolder(const Path& folder)
{
    auto& projects = project::ProjectManager::shared();
    // The project's log goes first, so that no later line makes its folder again.
    if (auto name = projects.projectDisplayName(folder))
        base::ProjectLogger::shared().release(*name);
    projects.removeVideoConfigCache(folder);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    projects.markRecordingStopped(folder);
    projects.clearUnsavedMark(folder);
    if (ec)
        ENGINE_FAIL("Failed to delete recording files: {}", ec.message());
    else
        ENGINE_LOG(PLOGI, "Successfully deleted recording files at: {}", folder.string());
}

void RecordEngine::fillFilePaths(const Path& folder, const std::optional<RecordingConfig>& request)
{
    const Path video = folder / files::kScreen;
    const Path mouse = folder / files::kMouse;
    const Path camera = folder / files::kCamera;
    const Path microphone = folder / files::kMicrophone;
    const Path systemAudio = folder / files::kSystemAudio;
    const Path keyboard = folder / files::kKeyboard;
    ENGINE_LOG(PLOGI, "videoURL: {}", video.string());
    ENGINE_LOG(PLOGI, "mouseTrackingURL: {}", mouse.string());
    ENGINE_LOG(PLOGI, "cameraVideoURL: {}", camera.string());
    ENGINE_LOG(PLOGI, "microphoneURL: {}", microphone.string());
    ENGINE_LOG(PLOGI, "systemAudioURL: {}", systemAudio.string());
    const auto config = project::ProjectManager::shared().videoConfig(folder);
    auto& paths = config->filePaths();
    paths.setVideoURL(video);
    paths.setMouseDataURL(mouse);
    paths.setCameraVideoURL(camera);
    paths.setMicrophoneAudioURL(microphone);
    paths.setSystemAudioURL(systemAudio);
    paths.setKeyboardDataURL(keyboard);
    // What was captured, for the editor.
    if (request) {
        config->setStreamType(request->streamType);
        config->setArea(request->area);
    }
}

base::VoidResult RecordEngine::stopRecording()
{
    std::lock_guard operation(m_operationMutex);
    // Where the user stopped: a stop that waited behind the start ends there.
    const int64_t askedNs = m_stopAskedNs.exchange(0);
    if (!m_isRecording.exchange(false))
        return {};
    ENGINE_LOG(PLOGI, "Stopping recording...");
    // Every track ends here, or where the pause this stop interrupts began,
    // moved on to the movie's next tick.
    const bool pausedAtStop = m_pause.isPaused();
    std::optional<MediaTime> sessionStart;
    int frameRate = 0;
    bool sessionsOpen = false;
    {
        std::lock_guard lock(m_mutex);
        sessionStart = m_sessionStart;
        frameRate = m_movieFrameRate;
        sessionsOpen = m_sessionsOpen;
    }
    const int64_t stopNs = askedNs > 0 ? std::min(askedNs, base::nowNs()) : base::nowNs();
    const TrackEnds ends = trackEnds(m_pause.endTime(stopNs), sessionStart, frameRate);
    const MediaTime end = ends.tracks;
    m_soundEndNs = end.convertScale(static_cast<int32_t>(kNsPerSecond)).value;

    std::shared_ptr<platform::CaptureStream> stream;
    WriterPtr screen;
    WriterPtr audio;
    std::shared_ptr<AudioWriterFeed> audioFeed;
    {
        std::lock_guard lock(m_mutex);
        stream = m_captureStream;
        screen = m_screenWriter;
        audio = m_systemAudioWriter;
        audioFeed = m_systemAudioFeed;
    }
    // The sound tracks' sessions end first, so that sound past the end that
    // reaches a writer while the streams still run is left out.
    if (audio && audio->status() == MediaWriter::Status::writing)
        audio->endSession(end);
    m_devices.endSoundSession(end);
    // The sound before the end is still on its way: the streams run until it
    // is in (sound captured in a pause is never taken, and none came after).
    if (sessionsOpen && !pausedAtStop) {
        const auto waitUntil = std::chrono::steady_clock::now() + kStopSoundWait;
        const auto left = [&] {
            return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              waitUntil - std::chrono::steady_clock::now()));
        };
        if (audioFeed && RecordingStateManager::shared().state(RecordingSource::systemAudio))
            audioFeed->waitForSoundUntil(end, left());
        m_devices.waitForSound(end, left());
    }
    m_soundEndNs = std::numeric_limits<int64_t>::min();
    {
        std::lock_guard lock(m_mutex);
        m_systemAudioFeed.reset();
    }
    std::optional<base::Error> stopError;
    if (stream) {
        if (auto stopped = stream->stopCapture(); !stopped) {
            ENGINE_FAIL("Error stopping stream capture: {}", stopped.error().describe());
            stopError = stopped.error();
        }
    }
    // The files are finished whatever the capture did.
    if (screen && screen->status() == MediaWriter::Status::writing) {
        screen->endSession(ends.pictures);
        screen->markAsFinished();
        ENGINE_LOG(PLOGI, "vw markasfinished");
    }
    if (audio) {
        // What waits for the writer goes in before its input ends.
        if (audioFeed)
            audioFeed->finish();
        audio->markAsFinished();
        ENGINE_LOG(PLOGI, "aw markasfinished");
    }
    if (!stopError)
        ENGINE_LOG(PLOGI, "Successfully stopped SCContext stream capture");
    if (auto events = stopMouseTracker(); !events)
        reportWriterFailure(files::kMouse, events.error());
    auto devicesDone = m_devices.stop(end, false);

    std::future<base::VoidResult> audioDone;
    std::future<base::VoidResult> screenDone;
    if (audio && audio->status() != MediaWriter::Status::unknown)
        audioDone = finishAsync(audio);
    post(names::kRecordingStopProcessing);
    if (screen && screen->status() != MediaWriter::Status::unknown)
        screenDone = finishAsync(screen);

    if (audioDone.valid()) {
        const auto outcome = audioDone.get();
        ENGINE_LOG(PLOGI, "Finished writing system audio file ({} bytes)", audio->stats().bytesWritten);
        if (isWriterError(outcome, platform::MediaWriterError::noMediaWritten))
            ENGINE_LOG(PLOGW, "No system audio was recorded");
        else if (!outcome)
            reportWriterFailure(files::kSystemAudio, outcome.error());
    }
    bool haveMovie = false;
    if (screenDone.valid()) {
        const auto outcome = screenDone.get();
        ENGINE_LOG(PLOGI, "Finished writing video file");
        if (!outcome && !isWriterError(outcome, platform::MediaWriterError::noMediaWritten))
            reportWriterFailure(files::kScreen, outcome.error());
        const auto stats = screen->stats();
        ENGINE_LOG(PLOGI, "Screen pictures: {} written ({} bytes), {} dropped by the writer's queue; the capture "
                          "gave {} changed and {} unchanged frames after the movie began",
                   stats.encoded, stats.bytesWritten, stats.dropped, m_changedFrames.load(), m_unchangedFrames.load());
        // A movie that failed late is still playable up to its last fragment.
        haveMovie = stats.packetsWritten > 0;
    }
    devicesDone.get(); // the editor opens on finished files
    RecordingStateManager::shared().setState(SourceState::notStarted(), RecordingSource::screen);
    const auto request = currentRecordingConfig();
    {
        std::lock_guard lock(m_mutex);
        m_systemAudioWriter.reset();
    }
    cleanup();
    screen.reset();
    audio.reset();

    const auto result = stopError ? engineFailure(RecordEngineError::captureStopFailed, stopError->describe())
                                  : base::VoidResult{};
    const auto folder = currentProjectDirectory();
    if (!folder)
        return result;
    // The finished recording waits for its user's choice in the editor: no
    // clean-up may delete it before, and a quit leaves it to the next
    // launch's recovery. Marked before the running mark goes, so that it is
    // never without one.
    if (haveMovie)
        project::ProjectManager::shared().markRecordingUnsaved(*folder);
    project::ProjectManager::shared().markRecordingStopped(*folder);
    if (!haveMovie) {
        // Never an editor on an empty movie: back to the start, as after a cancel.
        ENGINE_FAIL("The recording has no picture; the project is removed");
        if (!m_quitting.load()) {
            report([folder = *folder](RecordEngineHost& host) {
                host.recordingStopped({folder, StopReport::Outcome::noPicture});
            });
            notifyUser("recording_warning_title", "recording_empty", {});
        }
        removeProjectFolder(*folder);
    } else if (const char* missing = missingRequiredFile(*folder)) {
        // An editor cannot open a project without it; what was recorded stays
        // in the folder, and the user has been told why.
        ENGINE_FAIL("The recording lacks {}; no editor opens", missing);
        fillFilePaths(*folder, request);
        report([folder = *folder](RecordEngineHost& host) {
            host.recordingStopped({folder, StopReport::Outcome::incomplete});
        });
    } else {
        fillFilePaths(*folder, request);
        report([folder = *folder](RecordEngineHost& host) {
            host.recordingStopped({folder, StopReport::Outcome::finished});
        });
        ENGINE_LOG(PLOGI, "Successfully updated UI");
    }
    {
        std::lock_guard lock(m_mutex);
        m_currentProjectDirectory.reset();
    }
    return result;
}

base::VoidResult RecordEngine::cancelRecording()
{
    std::lock_guard operation(m_operationMutex);
    m_stopAskedNs = 0;
    if (!m_isRecording.exchange(false))
        return {};
    m_soundEndNs = std::numeric_limits<int64_t>::min();
    const auto folder = currentProjectDirectory();
    std::shared_ptr<platform::CaptureStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = m_captureStream;
    }
    std::optional<base::Error> stopError;
    if (stream) {
        if (auto stopped = stream->stopCapture(); !stopped) {
            ENGINE_FAIL("Error stopping stream capture in cancelRecording: {}", stopped.error().describe());
            stopError = stopped.error();
        }
    }
    if (!stopError)
        ENGINE_LOG(PLOGI, "Successfully stopped stream capture in cancelRecording");
    // The folder goes only once every file in it is finished.
    m_devices.stop(nsTime(m_pause.endTime(base::nowNs())), true).get();

    stopMouseTracker();
    post(names::kRecordingCanceled);
    // The files are removed with the folder: the writers are dropped, not finished.
    {
        std::lock_guard lock(m_mutex);
        m_systemAudioWriter.reset();
    }
    cleanup();
    report([folder = folder.value_or(Path{})](RecordEngineHost& host) { host.recordingCanceled(folder); });
    if (folder)
        removeProjectFolder(*folder);
    {
        std::lock_guard lock(m_mutex);
        m_currentProjectDirectory.reset();
    }
    return stopError ? engineFailure(RecordEngineError::captureStopFailed, stopError->describe())
                     : base::VoidResult{};
}

void RecordEngine::cleanup()
{
    {
        std::lock_guard held(m_heldMutex);
        m_heldPictures = {}; // the capture's buffers go back before it ends
    }
    std::shared_ptr<platform::CaptureStream> stream;
    std::shared_ptr<MouseTracker> tracker;
    WriterPtr screen;
    WriterPtr audio;
    std::shared_ptr<AudioWriterFeed> feed;
    {
        std::lock_guard lock(m_mutex);
        stream = std::move(m_captureStream);
        tracker = std::move(m_mouseTracker);
        screen = std::move(m_screenWriter);
        audio = std::move(m_systemAudioWriter);
        feed = std::move(m_systemAudioFeed);
        m_sessionStart.reset();
        m_sessionsOpen = false;
        m_currentVideoConfig.reset();
        m_currentRecordingConfig.reset();
    }
    m_pause.reset();
    RecordingPauseState::shared().setPaused(false);
    m_isRecording = false;
    m_soundEndNs = std::numeric_limits<int64_t>::min();
    m_soundBoundPassed = true;
    RecordingStateManager::shared().reset();
    // After a stop the feed is finished already; a cancel drops the sound
    // that still waits, as it drops the writer.
    if (feed)
        feed->finish(std::chrono::milliseconds(0));
    ENGINE_LOG(PLOGI, "Cleanup completed");
    // The stream stops (when it still runs) and the writers end as they go out of scope.
}

// ---- the same from the main thread ----

void RecordEngine::startRecordingAsync(const RecordingConfig& recordingConfig, Completion done)
{
    // Asked here, on the main thread, so that the start never waits for it.
    auto target = host()->captureTarget();
    ++m_startsAsked;
    m_queue.async([this, recordingConfig, target = std::move(target), done = std::move(done)] {
        const auto outcome = startRecording(recordingConfig, target);
        --m_startsAsked;
        if (done)
            base::runOnMain([done, outcome] { done(outcome); });
    });
}

void RecordEngine::noteStopAsked()
{
    // Only for a recording that runs or is starting: a stop asked for with
    // none would end the next one.
    if (m_isRecording.load() || m_startsAsked.load() > 0) {
        int64_t none = 0;
        m_stopAskedNs.compare_exchange_strong(none, base::nowNs());
    }
}

void RecordEngine::stopRecordingAsync(Completion done)
{
    noteStopAsked();
    m_queue.async([this, done = std::move(done)] {
        const auto outcome = stopRecording();
        if (done)
            base::runOnMain([done, outcome] { done(outcome); });
    });
}

void RecordEngine::cancelRecordingAsync(Completion done)
{
    noteStopAsked(); // ends the start's wait for the sound server
    m_queue.async([this, done = std::move(done)] {
        const auto outcome = cancelRecording();
        if (done)
            base::runOnMain([done, outcome] { done(outcome); });
    });
}

bool RecordEngine::finishBeforeQuit(std::chrono::milliseconds timeout)
{
    m_quitting = true;
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    // Behind whatever is queued already: a start in progress ends first.
    m_queue.async([this, finished] {
        if (m_isRecording.load())
            (void)stopRecording();
        finished->set_value();
    });
    return done.wait_for(timeout) == std::future_status::ready;
}

} // namespace daderuz::record
