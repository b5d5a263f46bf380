#include "platform/pulse/PulseRecordStream.h"

#include "platform/pulse/PulseWait.h"

#include "base/Log.h"
#include "base/Clock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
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

base::VoidResult PulseRecordStream::start(BufferHandler onBuffer, FailureHandler onFailure)
{
    if (m_loop)
        return audioFailure(CaptureErrorCode::alreadyCapturing, m_label + " capture runs already");
    m_onBuffer = std::move(onBuffer);
    m_onFailure = std::move(onFailure);
    m_failed = false;
    m_timestamper = AudioTimestamper(m_configuration.sampleRate);
    m_held.clear();
    m_lastEndNs.reset();
    m_stepNs = 0;
    m_stepCause = AudioStepCause::none;
    m_timingAskedNs.reset();
    m_timingPending = false;
    m_takenBytes = 0;

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return audioFailure(CaptureErrorCode::audioFailed, "cannot make the PulseAudio main loop");
    pa_threaded_mainloop_set_name(m_loop, m_threadName.c_str());
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        stop();
        return audioFailure(CaptureErrorCode::audioFailed, "cannot start the PulseAudio main loop");
    }
    pa_threaded_mainloop_lock(m_loop);
    // Connecting and opening the stream share one bound: a sound server that
    // does not answer (held, swamped) costs the start that long, not more.
    m_setUpDeadline = SetUpDeadline(kStartLimitUsec);
    auto ok = connect();
    if (ok)
        ok = openStream();
    if (ok)
        m_running = true;
    pa_threaded_mainloop_unlock(m_loop);
    if (!ok)
        stop();
    return ok;
}

base::VoidResult PulseRecordStream::connect()
{
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Daderuz");
    if (!m_context)
        return audioFailure(CaptureErrorCode::audioFailed, "cannot make a PulseAudio context");
    pa_context_set_state_callback(m_context, &PulseRecordStream::onContextState, this);
    // Never spawn a sound server of our own: capture uses the user's.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return audioFailure(CaptureErrorCode::connectionFailed,
                            std::string("cannot reach PulseAudio: ") + pa_strerror(pa_context_errno(m_context)));
    const auto settled = [this] {
        const pa_context_state_t s = pa_context_get_state(m_context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    };
    if (!waitOnLoop(m_loop, settled, setUpTimeLeft()))
        return audioFailure(CaptureErrorCode::connectionFailed, noAnswer());
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return audioFailure(CaptureErrorCode::connectionFailed,
                            std::string("cannot reach PulseAudio: ") + pa_strerror(pa_context_errno(m_context)));
    m_sourceName = m_requestedSource;
    if (!m_sourceName.empty())
        return {};

    struct Query {
        pa_threaded_mainloop* loop;
        bool done = false;
        std::string name;
    } query{m_loop};
    pa_operation* op = pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info && info->default_sink_name)
                q->name = info->default_sink_name;
            q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
        },
        &query);
    const auto finish = [&](pa_operation* operation) {
        if (operation) {
            waitOnLoop(m_loop, [&] { return query.done; }, setUpTimeLeft());
            pa_operation_unref(operation);
        }
    };
    finish(op);
    if (!query.done)
        return audioFailure(CaptureErrorCode::connectionFailed, noAnswer());
    if (query.name.empty())
        return audioFailure(CaptureErrorCode::audioFailed, "PulseAudio has no default sink");

    const std::string sink = query.name;
    query.done = false;
    query.name.clear();
    finish(pa_context_get_sink_info_by_name(
        m_context, sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info && info->monitor_source_name)
                q->name = info->monitor_source_name;
            if (eol != 0) {
                q->done = true;
                pa_threaded_mainloop_signal(q->loop, 0);
            }
        },
        &query));
    if (!query.done)
        return audioFailure(CaptureErrorCode::connectionFailed, noAnswer());
    if (query.name.empty())
        return audioFailure(CaptureErrorCode::audioFailed, "the default sink " + sink + " has no monitor");
    m_sourceName = query.name;
    return {};
}

base::VoidResult PulseRecordStream::openStream()
{
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_FLOAT32LE;
    sampleSpec.rate = static_cast<uint32_t>(m_configuration.sampleRate);
    sampleSpec.channels = static_cast<uint8_t>(m_configuration.channelCount);
    m_stream = pa_stream_new(m_context, m_label.c_str(), &sampleSpec, nullptr);
    if (!m_stream)
        return audioFailure(CaptureErrorCode::audioFailed,
                            std::string("cannot make a record stream: ") + pa_strerror(pa_context_errno(m_context)));
    pa_stream_set_state_callback(m_stream, &PulseRecordStream::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseRecordStream::onStreamRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &sampleSpec));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    auto flags = PA_STREAM_ADJUST_LATENCY;
    // A chosen source is recorded or nothing: when it goes away the stream
    // ends (and says so) instead of moving on to another microphone.
    if (!m_requestedSource.empty() && m_requestedSource.front() != '@')
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, m_sourceName.c_str(), &attr, flags) < 0)
        return audioFailure(CaptureErrorCode::audioFailed, std::string("cannot record ") + m_sourceName + ": " +
                                                               pa_strerror(pa_context_errno(m_context)));
    const auto settled = [this] {
        const pa_stream_state_t s = pa_stream_get_state(m_stream);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    };
    if (!waitOnLoop(m_loop, settled, setUpTimeLeft()))
        return audioFailure(CaptureErrorCode::connectionFailed, noAnswer());
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return audioFailure(CaptureErrorCode::audioFailed, std::string("cannot record ") + m_sourceName + ": " +
                                                               pa_strerror(pa_context_errno(m_context)));
    return {};
}

uint64_t PulseRecordStream::setUpTimeLeft() const { return m_setUpDeadline ? m_setUpDeadline->left() : 0; }

std::string PulseRecordStream::noAnswer() const
{
    return "PulseAudio did not answer within " + std::to_string(kStartLimitUsec / PA_USEC_PER_MSEC) +
           " ms (the sound server is stalled)";
}

void PulseRecordStream::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = false;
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

void PulseRecordStream::onContextState(pa_context* c, void* self)
{
    auto* me = static_cast<PulseRecordStream*>(self);
    pa_threaded_mainloop_signal(me->m_loop, 0);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
        me->reportFailure(std::string("the connection to PulseAudio ended: ") + pa_strerror(pa_context_errno(c)));
}

void PulseRecordStream::onStreamState(pa_stream* s, void* self)
{
    auto* me = static_cast<PulseRecordStream*>(self);
    pa_threaded_mainloop_signal(me->m_loop, 0);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        me->reportFailure("the record stream of " + me->m_sourceName + " ended");
}

void PulseRecordStream::onStreamRead(pa_stream*, size_t, void* self)
{
    static_cast<PulseRecordStream*>(self)->readAvailable();
}

void PulseRecordStream::deliver(const float* samples, int frames, int64_t stampNs)
{
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(m_stream);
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
        if (overlap == frames)
            return;
        samples += overlap * sampleSpec->channels;
        frames -= static_cast<int>(overlap);
        stampNs += overlap * 1'000'000'000 / sampleSpec->rate;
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
    if (correction->cause == AudioTimestamper::Correction::Cause::serverBehind) {
        m_stepCause = AudioStepCause::serverBehind;
        LOGW("{}: the sound server gave us {:.1f} ms less sound than the clock says it made (lost in the server, "
             "or its clock runs slow); the time stamps move on by it",
             m_label, ms);
    } else {
        m_stepCause = AudioStepCause::clockAhead;
        LOGW("{}: the sound runs {:.1f} ms ahead of the clock; the time stamps move back by it", m_label, -ms);
    }
}

void PulseRecordStream::askTiming()
{
    const int64_t now = base::nowNs();
    if (m_timingPending || (m_timingAskedNs && now - *m_timingAskedNs < kTimingIntervalNs))
        return;
    pa_operation* op = pa_stream_update_timing_info(m_stream, &PulseRecordStream::onTiming, this);
    if (!op)
        return;
    pa_operation_unref(op);
    m_timingPending = true;
    m_timingAskedNs = now;
}

void PulseRecordStream::onTiming(pa_stream* s, int success, void* self)
{
    auto* me = static_cast<PulseRecordStream*>(self);
    me->m_timingPending = false;
    if (!success || !me->m_running)
        return;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    if (!info || info->write_index_corrupt)
        return;
    // The server's count of what it wrote into the stream since it began
    // against our own count of what we took from it: the difference still
    // waits in the server, the socket or our queue. (The read index libpulse
    // gives leaves out what is on its way to us, which after a stall can be
    // seconds: it would make the server look behind.)
    const auto frameBytes = static_cast<int64_t>(pa_frame_size(pa_stream_get_sample_spec(s)));
    me->m_timestamper.observeServer(base::nowNs(), (info->write_index - me->m_takenBytes) / frameBytes);
    me->noteCorrection();
}

void PulseRecordStream::deliverHeld()
{
    const int channels = pa_stream_get_sample_spec(m_stream)->channels;
    for (const HeldBuffer& held : m_held)
        deliver(held.samples.data(), static_cast<int>(held.samples.size()) / channels,
                m_timestamper.stampAt(held.framesIntoRun));
    m_held.clear();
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
        const int frames = static_cast<int>(bytes / frameBytes);
        const auto* samples = static_cast<const float*>(data);
        const std::optional<int64_t> stamp = m_timestamper.stamp(arrival, waitedNs(), frames);
        noteCorrection();
        if (!stamp) {
            m_held.push_back({std::vector<float>(samples, samples + static_cast<size_t>(frames) * sampleSpec->channels),
                              m_timestamper.lastBufferStart()});
        } else {
            deliverHeld();
            deliver(samples, frames, *stamp);
        }
        pa_stream_drop(m_stream);
    }
    askTiming();
}

} // namespace daderuz::platform::pulse
