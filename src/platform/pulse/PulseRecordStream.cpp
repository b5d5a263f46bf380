#include "platform/pulse/PulseRecordStream.h"

#include "platform/pulse/PulseWait.h"

#include "base/Log.h"
#include "base/Clock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <utility>


namespace daderuz::platform::pulse {

namespace {

constexpr pa_usec_t kFragmentUsec = 10 * PA_USEC_PER_MSEC;
// How often the server is asked how much of the stream it has written.
constexpr int64_t kTimingIntervalNs = 100'000'000;

std::unexpected<base::Error> audioFailure(CaptureErrorCode code, std::string message)
{
    return base::fail(kCaptureErrorDomain, static_cast<int>(code), std::move(message));
}

} // namespace

PulseRecordStream::PulseRecordStream(StreamConfiguration configuration, std::string sourceName, std::string label,
                                     std::string threadName)
    : m_configuration(configuration), m_requestedSource(std::move(sourceName)), m_label(std::move(label)),
      m_threadName(std::move(threadName)), m_timestamper(configuration.sampleRate)
{
}

PulseRecordStream::~PulseRecordStream() { stop(); }

base::VoidResult PulseRecordStream::start(BufferHandler onBuffer, FailureHandler onFailure, Deadline answerBy)
{
    if (m_loop)
        return audioFailure(CaptureErrorCode::alreadyCapturing, m_label + " capture runs already");
    m_onBuffer = std::move(onBuffer);
    m_onFailure = std::move(onFailure);
    m_failed = false;
    m_running = false;
    m_waiting = false;
    m_lost = false;
    m_absentAtStart = false;
    m_absentWhy.clear();
    m_setUp = SetUp::connecting;
    resetRun();

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return audioFailure(CaptureErrorCode::audioFailed, "cannot make the PulseAudio main loop");
    pa_threaded_mainloop_set_name(m_loop, m_threadName.c_str());
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        stop();
        return audioFailure(CaptureErrorCode::audioFailed, "cannot start the PulseAudio main loop");
    }
    pa_threaded_mainloop_lock(m_loop);
    base::VoidResult outcome;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Daderuz");
    if (!m_context) {
        outcome = audioFailure(CaptureErrorCode::audioFailed, "cannot make a PulseAudio context");
    } else {
        pa_context_set_state_callback(m_context, &PulseRecordStream::onContextState, this);
        // Never spawn a sound server of our own: capture uses the user's. A
        // refusal comes at once; a stream that rides out losses takes it for
        // a server not there yet (setUpFailed).
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const std::string why = std::string("cannot reach PulseAudio: ") + pa_strerror(pa_context_errno(m_context));
            setUpFailed(CaptureErrorCode::connectionFailed, why);
            if (!m_lost)
                outcome = audioFailure(CaptureErrorCode::connectionFailed, why);
        }
    }
    if (outcome) {
        // The set-up runs on the loop's thread, step by step as the server
        // answers; a server that does not answer (held, swamped) costs the
        // start no more than its bound, and the set-up goes on after it. One
        // that is not there costs it nothing: it is looked for from here on.
        waitOnLoop(m_loop, [this] { return m_setUp != SetUp::connecting || m_lost; }, SetUpDeadline(answerBy));
        if (m_setUp == SetUp::failed) {
            outcome = std::unexpected(m_setUpError);
        } else {
            m_running = true;
            if (m_setUp == SetUp::connecting && !m_lost) {
                m_waiting = true;
                LOGW("{}: the sound server has not answered by the start's bound; it is recorded from when it "
                     "answers",
                     m_label);
            }
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (!outcome)
        stop();
    return outcome;
}

void PulseRecordStream::resetRun()
{
    m_timestamper = AudioTimestamper(m_configuration.sampleRate);
    m_pending.clear();
    m_pendingAt = 0;
    m_lastEndNs.reset();
    tellLeftOut(m_staleFrames, m_label, m_configuration.sampleRate); // a run that ended before its sound began
    m_stepNs = 0;
    m_stepCause = AudioStepCause::none;
    m_timingAskedNs.reset();
    m_timingPending = 0;
    m_takenBytes = 0;
    m_queueNs = 0;
}

void PulseRecordStream::tellLeftOut(int64_t& leftOutFrames, const std::string& label, int sampleRate)
{
    if (leftOutFrames > 0)
        LOGI("{}: {:.1f} ms of sound from before the stream began left out", label,
             static_cast<double>(std::exchange(leftOutFrames, 0)) * 1e3 / sampleRate);
}

void PulseRecordStream::takeReady(AudioTimestamper& timestamper, int64_t& leftOutFrames, const std::string& label,
                                  int sampleRate, const std::function<void(const AudioTimestamper::Piece&)>& take)
{
    for (const AudioTimestamper::Piece& piece : timestamper.takeReady()) {
        if (!piece.stampNs) {
            leftOutFrames += piece.frames;
        } else {
            // What lies before the stream began comes first, one piece a
            // buffer: told once, with its total, where the run's sound begins.
            tellLeftOut(leftOutFrames, label, sampleRate);
        }
        take(piece);
    }
}

void PulseRecordStream::findSource()
{
    if (!m_requestedSource.empty()) {
        openStream(m_requestedSource);
        return;
    }
    // The monitor of the default sink: the server names the sink, the
    // sink names its monitor.
    m_query = pa_context_get_server_info(
        m_context,
        [](pa_context* c, const pa_server_info* info, void* self) {
            auto* me = static_cast<PulseRecordStream*>(self);
            pa_operation_unref(std::exchange(me->m_query, nullptr));
            if (me->m_setUp != SetUp::connecting)
                return;
            if (!info || !info->default_sink_name) {
                me->setUpFailed(CaptureErrorCode::audioFailed, "PulseAudio has no default sink");
                return;
            }
            const std::string sink = info->default_sink_name;
            me->m_sourceName.clear();
            me->m_query = pa_context_get_sink_info_by_name(
                c, sink.c_str(),
                [](pa_context*, const pa_sink_info* sinkInfo, int eol, void* user) {
                    auto* stream = static_cast<PulseRecordStream*>(user);
                    if (sinkInfo && sinkInfo->monitor_source_name)
                        stream->m_sourceName = sinkInfo->monitor_source_name;
                    if (eol == 0)
                        return;
                    pa_operation_unref(std::exchange(stream->m_query, nullptr));
                    if (stream->m_setUp != SetUp::connecting)
                        return;
                    if (stream->m_sourceName.empty())
                        stream->setUpFailed(CaptureErrorCode::audioFailed, "the default sink has no monitor");
                    else
                        stream->openStream(stream->m_sourceName);
                },
                me);
            if (!me->m_query)
                me->setUpFailed(CaptureErrorCode::connectionFailed,
                                std::string("cannot ask PulseAudio for the sink ") + sink + ": " +
                                    pa_strerror(pa_context_errno(c)));
        },
        this);
    if (!m_query)
        setUpFailed(CaptureErrorCode::connectionFailed, std::string("cannot ask PulseAudio for its default sink: ") +
                                                            pa_strerror(pa_context_errno(m_context)));
}

void PulseRecordStream::openStream(const std::string& source)
{
    m_sourceName = source;
    pa_sample_spec sampleSpec{};
    // 16 bits: the server's queue for us then holds twice what float holds.
    sampleSpec.format = PA_SAMPLE_S16LE;
    sampleSpec.rate = static_cast<uint32_t>(m_configuration.sampleRate);
    sampleSpec.channels = static_cast<uint8_t>(m_configuration.channelCount);
    m_stream = pa_stream_new(m_context, m_label.c_str(), &sampleSpec, nullptr);
    if (!m_stream) {
        setUpFailed(CaptureErrorCode::audioFailed,
                    std::string("cannot make a record stream: ") + pa_strerror(pa_context_errno(m_context)));
        return;
    }
    pa_stream_set_state_callback(m_stream, &PulseRecordStream::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseRecordStream::onStreamRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1); // the most the server keeps
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &sampleSpec));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    auto flags = PA_STREAM_ADJUST_LATENCY;
    // A chosen source is recorded or nothing: when it goes away the stream
    // ends (and says so) instead of moving on to another microphone. So is
    // the default sink's monitor: the server moves a stream that may move
    // along with the default source, and a microphone plugged in becomes
    // the default source (the system audio then recorded the microphone, a
    // source that gave no sound for a while after it was loaded); a sink
    // that goes away ends the stream, which looks for the default sink's
    // monitor again. Only a stream asked for a default ("@DEFAULT_SOURCE@")
    // follows it.
    if (m_requestedSource.empty() || m_requestedSource.front() != '@')
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, m_sourceName.c_str(), &attr, flags) < 0)
        setUpFailed(CaptureErrorCode::audioFailed,
                    std::string("cannot record ") + m_sourceName + ": " + pa_strerror(pa_context_errno(m_context)));
}

void PulseRecordStream::setUpDone()
{
    m_setUp = SetUp::ready;
    m_timestamper.setStreamBegan(base::nowNs());
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(m_stream);
    if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream)) {
        const auto frames = static_cast<int64_t>(attr->maxlength / pa_frame_size(sampleSpec));
        m_timestamper.setServerQueue(frames);
        m_queueNs = frames * 1'000'000'000 / sampleSpec->rate;
    }
    LOGI("{}: recording {}; the sound server keeps {:.1f} s of it for a reader that stands still", m_label,
         m_sourceName, static_cast<double>(m_queueNs) / 1e9);
    const bool wasWaiting = m_waiting.exchange(false);
    const bool wasAway = std::exchange(m_absentAtStart, false);
    if (std::exchange(m_lost, false) && !wasAway)
        LOGI("{}: {} is back; the sound is recorded again from now", m_label, m_sourceName);
    else if (wasWaiting || wasAway)
        LOGI("{}: the sound server answered; the sound is recorded from now", m_label);
    pa_threaded_mainloop_signal(m_loop, 0);
}

void PulseRecordStream::setUpFailed(CaptureErrorCode code, const std::string& message)
{
    if (m_setUp != SetUp::connecting)
        return;
    if (m_lost) {
        // Not back yet (no server, no such source): looked for again.
        retryLater();
        return;
    }
    if (code == CaptureErrorCode::connectionFailed && m_onLoss) {
        // No server took the connection (none runs yet, it restarts, or its
        // queue of connections is full): a server not there yet, looked for
        // as a lost one is, and its sound recorded from when it is there.
        // The owner hears why from the loop's thread (reconnect).
        m_lost = true;
        m_absentAtStart = true;
        m_absentWhy = message;
        m_waiting = true;
        LOGW("{}: {}; looked for again every {} ms and recorded from when it is there", m_label, message,
             kRetryIntervalUsec / 1000);
        retryLater(0);
        pa_threaded_mainloop_signal(m_loop, 0);
        return;
    }
    m_setUp = SetUp::failed;
    m_setUpError = base::Error{kCaptureErrorDomain, static_cast<int>(code), message};
    m_waiting = false;
    pa_threaded_mainloop_signal(m_loop, 0);
    // After the start returned, the failure handler hears it.
    reportFailure(message);
}

void PulseRecordStream::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = false;
    m_waiting = false;
    if (m_retry) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
        m_retry = nullptr;
    }
    if (m_query) {
        pa_operation_cancel(m_query);
        pa_operation_unref(std::exchange(m_query, nullptr));
    }
    releaseStreamAndContext(m_stream, m_context);
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

void PulseRecordStream::reportFailure(const std::string& message)
{
    if (!m_running || m_failed)
        return;
    m_failed = true;
    LOGE("{} capture failed: {}", m_label, message);
    m_onFailure(base::Error{kCaptureErrorDomain, static_cast<int>(CaptureErrorCode::audioFailed), message});
}

void PulseRecordStream::lose(const std::string& why)
{
    if (!m_onLoss) {
        reportFailure(why);
        return;
    }
    if (!m_running || m_failed)
        return;
    if (!m_lost) {
        m_lost = true;
        // Its sound ends where the last buffer delivered does; buffers held
        // for the run's settling are lost with it.
        const int64_t soundEndNs = m_lastEndNs.value_or(base::nowNs());
        LOGW("{}: {}; recorded again when it is back", m_label, why);
        m_onLoss(soundEndNs, why);
    }
    m_setUp = SetUp::connecting;
    // The old stream and connection are let go outside their own callbacks.
    retryLater(0);
}

void PulseRecordStream::retryLater(int64_t afterUsec)
{
    armTimer<&PulseRecordStream::m_retry, &PulseRecordStream::reconnect>(m_loop, this,
                                                                          static_cast<pa_usec_t>(afterUsec));
}

void PulseRecordStream::reconnect()
{
    // Also while the start still waits: a server not there at its first try.
    if (!m_lost || m_setUp != SetUp::connecting)
        return;
    if (!m_absentWhy.empty() && m_onLoss)
        m_onLoss(base::nowNs(), std::exchange(m_absentWhy, {}));
    if (m_query) {
        pa_operation_cancel(m_query);
        pa_operation_unref(std::exchange(m_query, nullptr));
    }
    pa_context* keep = nullptr; // the stream goes; the connection only when it ended
    if (m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        keep = std::exchange(m_context, nullptr);
    releaseStreamAndContext(m_stream, m_context);
    m_context = keep;
    resetRun();
    if (m_context) {
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
            findSource();
        return; // still connecting: its state callback goes on
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Daderuz");
    if (!m_context) {
        retryLater();
        return;
    }
    pa_context_set_state_callback(m_context, &PulseRecordStream::onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        retryLater();
}

void PulseRecordStream::onContextState(pa_context* c, void* self)
{
    auto* me = static_cast<PulseRecordStream*>(self);
    pa_threaded_mainloop_signal(me->m_loop, 0);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
        if (me->m_setUp == SetUp::connecting && !me->m_stream && !me->m_query)
            me->findSource();
        return;
    }
    if (PA_CONTEXT_IS_GOOD(state))
        return;
    const std::string why = pa_strerror(pa_context_errno(c));
    if (me->m_setUp == SetUp::connecting)
        me->setUpFailed(CaptureErrorCode::connectionFailed, "cannot reach PulseAudio: " + why);
    else
        me->lose("the connection to PulseAudio ended: " + why);
}

void PulseRecordStream::onStreamState(pa_stream* s, void* self)
{
    auto* me = static_cast<PulseRecordStream*>(self);
    pa_threaded_mainloop_signal(me->m_loop, 0);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
        if (me->m_setUp == SetUp::connecting)
            me->setUpDone();
        return;
    }
    if (PA_STREAM_IS_GOOD(state))
        return;
    if (me->m_setUp == SetUp::connecting)
        me->setUpFailed(CaptureErrorCode::audioFailed, "cannot record " + me->m_sourceName + ": " +
                                                           pa_strerror(pa_context_errno(me->m_context)));
    else
        me->lose("the record stream of " + me->m_sourceName + " ended");
}

void PulseRecordStream::onStreamRead(pa_stream*, size_t, void* self)
{
    static_cast<PulseRecordStream*>(self)->readAvailable();
}

void PulseRecordStream::deliver(const float* samples, int frames, int64_t stampNs)
{
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(m_stream);
    // Leaves out the buffer's first `n` frames; false when none is left.
    const auto dropHead = [&](int64_t n) {
        samples += n * sampleSpec->channels;
        frames -= static_cast<int>(n);
        stampNs += n * 1'000'000'000 / sampleSpec->rate;
        return frames > 0;
    };
    // Within a run the stamps follow on to the nanosecond; a step of a frame
    // or more is told with the next buffer delivered.
    if (m_lastEndNs && (stampNs - *m_lastEndNs) * sampleSpec->rate >= 1'000'000'000)
        m_stepNs += stampNs - *m_lastEndNs;
    // Stamps moved back (the stream ran ahead of the clock) must not overlap
    // the last buffer: the overlapped samples are dropped. Only a clock that
    // runs ahead does this; a late burst never moves the stamps.
    if (m_lastEndNs && stampNs < *m_lastEndNs) {
        const int64_t overlap =
            std::min<int64_t>((*m_lastEndNs - stampNs) * sampleSpec->rate / 1'000'000'000 + 1, frames);
        m_stepNs -= overlap * 1'000'000'000 / sampleSpec->rate;
        if (!dropHead(overlap))
            return;
    }
    AudioBuffer buffer;
    buffer.frameCount = frames;
    buffer.sampleRate = static_cast<int>(sampleSpec->rate);
    buffer.channelCount = sampleSpec->channels;
    buffer.durationNs = static_cast<int64_t>(frames) * 1'000'000'000 / buffer.sampleRate;
    buffer.timestampNs = stampNs;
    buffer.samples = samples;
    buffer.stepNs = std::exchange(m_stepNs, 0);
    buffer.stepCause = buffer.stepNs != 0 ? std::exchange(m_stepCause, AudioStepCause::none) : AudioStepCause::none;
    m_lastEndNs = stampNs + buffer.durationNs;
    if (frames > 0 && m_running)
        m_onBuffer(buffer);
}

void PulseRecordStream::noteCorrection()
{
    const auto correction = m_timestamper.takeCorrection();
    if (!correction)
        return;
    const double ms = static_cast<double>(correction->stepNs) / 1e6;
    m_stepCause = correction->cause;
    switch (correction->cause) {
    case AudioStepCause::serverBehind:
        LOGW("{}: the sound server gave us {:.1f} ms less sound than the clock says it made (lost in the server, "
             "or its clock runs slow); the time stamps move on by it",
             m_label, ms);
        break;
    case AudioStepCause::clockAhead:
        LOGW("{}: the sound runs {:.1f} ms ahead of the clock; the time stamps move back by it", m_label, -ms);
        break;
    case AudioStepCause::serverStopped:
        LOGW("{}: the sound server made no sound for {:.1f} ms (its sink or source suspended, or it skipped the "
             "time): a gap where the sound stopped coming, after {:.1f} s without sound",
             m_label, ms, static_cast<double>(correction->stalledNs) / 1e9);
        break;
    case AudioStepCause::serverDropped:
        LOGW("{}: our reading stood still {:.1f} s, longer than the sound server's queue for us holds ({:.1f} s): "
             "the server dropped {:.1f} ms of sound, a gap where its queue filled",
             m_label, static_cast<double>(correction->stalledNs) / 1e9, static_cast<double>(m_queueNs) / 1e9, ms);
        break;
    case AudioStepCause::serverHole:
    case AudioStepCause::none:
        break;
    }
}

void PulseRecordStream::askTiming()
{
    // While a stall may have cost sound, or a loss's length settles, the
    // server is asked at once and then often: the sound after the loss waits
    // for its answers. A question asked before the stall may still be on its
    // way then; it does not hold up the new one.
    constexpr int64_t kWantedIntervalNs = 20'000'000;
    const bool wanted = m_timestamper.serverCountWanted();
    const int64_t now = base::nowNs();
    if (m_timingPending >= (wanted ? 2 : 1) ||
        (m_timingAskedNs && now - *m_timingAskedNs < (wanted ? kWantedIntervalNs : kTimingIntervalNs)))
        return;
    pa_operation* op = pa_stream_update_timing_info(m_stream, &PulseRecordStream::onTiming, this);
    if (!op)
        return;
    pa_operation_unref(op);
    ++m_timingPending;
    m_timingAskedNs = now;
}

void PulseRecordStream::onTiming(pa_stream* s, int success, void* self)
{
    auto* me = static_cast<PulseRecordStream*>(self);
    me->m_timingPending = std::max(0, me->m_timingPending - 1);
    if (!success || !me->m_running)
        return;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    if (!info || info->write_index_corrupt)
        return;
    // When the server answered, on the process clock: its own time of the
    // answer where its clock is ours (a local server), so that an answer we
    // read late (our thread stalled, a burst ahead of it) counts at its time.
    const int64_t now = base::nowNs();
    int64_t answeredNs = now;
    if (info->synchronized_clocks) {
        timespec real{};
        ::clock_gettime(CLOCK_REALTIME, &real);
        const int64_t realNs = static_cast<int64_t>(real.tv_sec) * 1'000'000'000 + real.tv_nsec;
        const int64_t serverRealNs =
            static_cast<int64_t>(info->timestamp.tv_sec) * 1'000'000'000 + info->timestamp.tv_usec * 1000;
        answeredNs = std::min(now, now - (realNs - serverRealNs));
    }
    // The server's count of what it wrote into the stream since it began
    // against our own count of what we took from it: the difference still
    // waits in the server, the socket or our queue. (The read index libpulse
    // gives leaves out what is on its way to us, which after a stall can be
    // seconds: it would make the server look behind.)
    const auto frameBytes = static_cast<int64_t>(pa_frame_size(pa_stream_get_sample_spec(s)));
    me->m_timestamper.observeServer(answeredNs, (info->write_index - me->m_takenBytes) / frameBytes);
    // A gap's length settled: the sound after it, held meanwhile, goes on.
    me->deliverReady();
    me->askTiming();
}

void PulseRecordStream::deliverReady()
{
    noteCorrection();
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(m_stream);
    const auto channels = static_cast<size_t>(sampleSpec->channels);
    takeReady(m_timestamper, m_staleFrames, m_label, m_configuration.sampleRate,
              [this, channels](const AudioTimestamper::Piece& piece) {
                  const float* samples = m_pending.data() + m_pendingAt;
                  m_pendingAt += static_cast<size_t>(piece.frames) * channels;
                  if (piece.stampNs)
                      deliver(samples, static_cast<int>(piece.frames), *piece.stampNs);
              });
    if (m_pendingAt == m_pending.size()) {
        m_pending.clear();
        m_pendingAt = 0;
    }
}

int64_t PulseRecordStream::waitedNs() const
{
    // The data still unread, this buffer first, has waited at least its own
    // length since it reached the stream. PulseAudio's latency of a record
    // stream would add the device and, for a monitor, take off what the sink
    // has yet to play, but it rests on timing updates that may not come for
    // a long while after the start (it then reports the sink's latency from
    // before our stream lowered it, hundreds of milliseconds off); mixing the
    // two estimates would make the time stamps jump. A monitor gets what the
    // sink renders as it renders it, so the unread length is the estimate.
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(m_stream);
    return static_cast<int64_t>(pa_bytes_to_usec(pa_stream_readable_size(m_stream), sampleSpec)) * 1000;
}

void PulseRecordStream::readAvailable()
{
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(m_stream);
    const size_t frameBytes = pa_frame_size(sampleSpec);
    while (pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
            reportFailure("reading " + m_sourceName + " failed: " +
                          pa_strerror(pa_context_errno(m_context)));
            return;
        }
        if (bytes == 0)
            return;
        m_takenBytes += static_cast<int64_t>(bytes);
        if (!data) { // a hole: the sound server lost this much
            m_timestamper.skip(static_cast<int64_t>(bytes / frameBytes));
            m_stepCause = AudioStepCause::serverHole;
            LOGW("{}: the sound server reports {:.1f} ms of sound lost (a hole in the stream)", m_label,
                 static_cast<double>(pa_bytes_to_usec(bytes, sampleSpec)) / 1e3);
            pa_stream_drop(m_stream);
            continue;
        }
        const int64_t arrival = base::nowNs();
        const auto frames = static_cast<int64_t>(bytes / frameBytes);
        const auto count = static_cast<size_t>(frames) * sampleSpec->channels;
        const auto* in = static_cast<const int16_t*>(data);
        const size_t at = m_pending.size();
        m_pending.resize(at + count);
        for (size_t i = 0; i < count; ++i)
            m_pending[at + i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
        m_timestamper.add(arrival, waitedNs(), frames);
        pa_stream_drop(m_stream);
        deliverReady();
    }
    // Asked at once after a run's first read: its origin waits for the answer.
    askTiming();
}

} // namespace daderuz::platform::pulse
