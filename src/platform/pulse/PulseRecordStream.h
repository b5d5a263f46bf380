// A PulseAudio record stream, 32-bit float at the configured rate and channel
// count: by default on the monitor of the default sink (what the speakers
// play: the system audio of the capture stream), or on a named source.
// PulseAudio's threaded main loop is the stream's one thread ("CaptureAudio"
// unless named otherwise); buffers are delivered from it. See CaptureBackend.h for the
// lifecycle. Never spawns a sound server. start() gives up on a server that
// has not let the stream open within kStartLimitUsec (connecting and opening
// together), so a stalled server holds a recording's start that long at most.
#pragma once

#include "platform/AudioTimestamper.h"
#include "platform/CaptureBackend.h"
#include "platform/pulse/PulseWait.h"

#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace daderuz::platform::pulse {

class PulseRecordStream final : public AudioSource {
public:

    // `sourceName`: the source to record; empty = the default sink's monitor.
    // `label` names the stream in the server and in log lines; `threadName`
    // names the thread that delivers the buffers.
    explicit PulseRecordStream(StreamConfiguration configuration, std::string sourceName = {},
                               std::string label = "System audio", std::string threadName = "CaptureAudio");
    ~PulseRecordStream() override;

    base::VoidResult start(BufferHandler onBuffer, FailureHandler onFailure) override;
    void stop() override;

    // The source recorded once start() succeeded, e.g. "sys.monitor".
    [[nodiscard]] const std::string& sourceName() const { return m_sourceName; }

private:
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onStreamRead(pa_stream* s, size_t bytes, void* self);
    static void onTiming(pa_stream* s, int success, void* self);

    base::VoidResult connect();
    base::VoidResult openStream();
    void readAvailable();
    int64_t waitedNs() const;
    // Asks the server how much of the stream it has written (at most one
    // question at a time, every kTimingInterval).
    void askTiming();
    // Logs a step the time stamps took and keeps its cause for the next buffer.
    void noteCorrection();
    [[nodiscard]] uint64_t setUpTimeLeft() const; // microseconds
    [[nodiscard]] std::string noAnswer() const;
    void reportFailure(const std::string& message);

    const StreamConfiguration m_configuration;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    const std::string m_requestedSource;
    const std::string m_label;
    const std::string m_threadName;
    std::string m_sourceName;
    BufferHandler m_onBuffer;
    FailureHandler m_onFailure;
    bool m_running = false; // loop thread only after start(); set under the loop lock
    bool m_failed = false;
    AudioTimestamper m_timestamper;
    // Buffers of a run whose origin is still settling (the first few
    // milliseconds), copied, with their position in the run.
    struct HeldBuffer {
        std::vector<float> samples;
        int64_t framesIntoRun = 0;
    };
    std::vector<HeldBuffer> m_held;
    std::optional<int64_t> m_lastEndNs; // end of the last buffer delivered
    int64_t m_stepNs = 0;               // where the next buffer delivered does not follow on
    AudioStepCause m_stepCause = AudioStepCause::none; // why
    std::optional<int64_t> m_timingAskedNs;
    bool m_timingPending = false;
    int64_t m_takenBytes = 0; // of the stream, holes included, since it began
    std::optional<SetUpDeadline> m_setUpDeadline; // of the start under way
    void deliverHeld();
    void deliver(const float* samples, int frames, int64_t stampNs);
};

} // namespace daderuz::platform::pulse
