// A PulseAudio record stream at the configured rate and channel count: by
// default on the monitor of the default sink (what the speakers play: the
// system audio of the capture stream), or on a named source. The server
// gives it signed 16-bit samples, which it delivers as 32-bit float: the
// server's queue for a reader that does not read is 4 MiB at most, which
// holds about 21.8 s of 48 kHz stereo in 16 bits (10.9 s in float), so a
// stall of the server or of our thread of 10 s or more loses nothing. (A
// source of more than 16 bits loses its lowest bits, far below what the
// files' AAC keeps.) The stream stays on the source it opened (the server
// never moves it, say to a microphone that became the default source),
// unless it was asked for a default ("@DEFAULT_SOURCE@").
//
// PulseAudio's threaded main loop is the stream's one thread ("CaptureAudio"
// unless named otherwise); buffers are delivered from it. See CaptureBackend.h
// for the lifecycle. Never spawns a sound server. start() waits for the
// server until its bound (connecting, finding the default sink's monitor and
// opening together); a server that has not answered by then does not fail
// it: the set-up goes on on the stream's thread, and the buffers begin when
// the server answers (logged), stamped at their own time.
//
// With a loss handler, a server or source that goes away once the stream
// records (the connection ends, the source is unloaded) is retried every
// kRetryInterval until stop(): a new connection when the server went, the
// same source by name (or the default sink's monitor as the server names it
// then). The stream that opens is a new run, settled as at the start, its
// sound from before it left out. So is a server that no connection reaches
// at the start (none runs yet, it restarts, its queue of connections is
// full): with a loss handler, start() does not fail and waits no longer; the
// handler hears why (soundEndNs: then) and the server is looked for every
// kRetryIntervalUsec; waitsForServer() holds until it answers.
#pragma once

#include "platform/AudioTimestamper.h"
#include "platform/CaptureBackend.h"
#include "platform/pulse/PulseWait.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace daderuz::platform::pulse {

class PulseRecordStream final : public AudioSource {
public:

    // `sourceName`: the source to record; empty = the default sink's monitor.
    // `label` names the stream in the server and in log lines; `threadName`
    // names the thread that delivers the buffers.
    explicit PulseRecordStream(StreamConfiguration configuration, std::string sourceName = {},
                               std::string label = "System audio", std::string threadName = "CaptureAudio");
    ~PulseRecordStream() override;

    using AudioSource::start;
    base::VoidResult start(BufferHandler onBuffer, FailureHandler onFailure, Deadline answerBy) override;
    void stop() override;
    void setLossHandler(LossHandler onLoss) override { m_onLoss = std::move(onLoss); }
    [[nodiscard]] bool waitsForServer() const override { return m_waiting.load(); }

    // How often a lost server or source is looked for again.
    static constexpr int64_t kRetryIntervalUsec = 100'000;

    // The stream's handling of the sound its timestamper made ready (on the
    // stream's thread; here on its own for the unit tests): every piece, in
    // order, goes to `take`. A piece without a stamp (sound from before the
    // stream began, one piece a buffer) is counted in `leftOutFrames`, and
    // what was counted is logged once, with its total, before the run's
    // first stamped piece is taken (tellLeftOut; also when the run ends
    // before its sound began).
    static void takeReady(AudioTimestamper& timestamper, int64_t& leftOutFrames, const std::string& label,
                          int sampleRate, const std::function<void(const AudioTimestamper::Piece&)>& take);
    static void tellLeftOut(int64_t& leftOutFrames, const std::string& label, int sampleRate);

private:
    enum class SetUp { connecting, ready, failed };

    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onStreamRead(pa_stream* s, size_t bytes, void* self);
    static void onTiming(pa_stream* s, int success, void* self);

    // The set-up's steps, on the loop's thread once the server answers.
    void findSource();
    void openStream(const std::string& source);
    void setUpFailed(CaptureErrorCode code, const std::string& message);
    void setUpDone();
    // The server or the source went away after the set-up: told once, then
    // looked for again until it is back (without a loss handler: a failure).
    void lose(const std::string& why);
    void retryLater(int64_t afterUsec = kRetryIntervalUsec);
    void reconnect();
    // A run begins: its stamps, held sound and counts start afresh.
    void resetRun();

    void readAvailable();
    int64_t waitedNs() const;
    // Asks the server how much of the stream it has written (every
    // kTimingInterval; at once and every few milliseconds while the
    // timestamper wants the count).
    void askTiming();
    // Logs a step the time stamps took and keeps its cause for the next buffer.
    void noteCorrection();
    void reportFailure(const std::string& message);
    // Delivers the sound whose stamps the timestamper made ready (every
    // buffer read waits in m_pending until then).
    void deliverReady();
    void deliver(const float* samples, int frames, int64_t stampNs);

    const StreamConfiguration m_configuration;
    pa_threaded_mainloop* m_loop = nullptr;
    // Everything below is the loop thread's once start() has returned, and
    // is touched only under the loop's lock (start() and stop() take it).
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_operation* m_query = nullptr; // the search for the default sink's monitor
    const std::string m_requestedSource;
    const std::string m_label;
    const std::string m_threadName;
    std::string m_sourceName;
    BufferHandler m_onBuffer;
    FailureHandler m_onFailure;
    LossHandler m_onLoss;
    SetUp m_setUp = SetUp::connecting;
    base::Error m_setUpError;
    std::atomic<bool> m_waiting{false}; // start() returned before the server answered
    bool m_running = false; // after start() succeeded
    bool m_failed = false;
    bool m_lost = false; // the server or the source went away; looked for again
    bool m_absentAtStart = false; // no server took the first connection: m_lost since the start
    std::string m_absentWhy; // why, until the loss handler is told
    pa_time_event* m_retry = nullptr;
    AudioTimestamper m_timestamper;
    // Sound read whose stamps the timestamper does not know yet (while the
    // run's origin, or a gap's length, settles), from m_pendingAt on.
    std::vector<float> m_pending;
    size_t m_pendingAt = 0;
    std::optional<int64_t> m_lastEndNs; // end of the last buffer delivered
    int64_t m_staleFrames = 0;          // frames left out as from before the stream began, not yet told
    int64_t m_stepNs = 0;               // where the next buffer delivered does not follow on
    AudioStepCause m_stepCause = AudioStepCause::none; // why
    std::optional<int64_t> m_timingAskedNs;
    int m_timingPending = 0; // questions asked and not yet answered
    int64_t m_takenBytes = 0; // of the stream, holes included, since it began
    int64_t m_queueNs = 0;    // what the server's queue for us holds
};

} // namespace daderuz::platform::pulse
