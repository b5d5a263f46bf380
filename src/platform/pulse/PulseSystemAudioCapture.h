// The system-audio source of the capture stream: a PulseAudio record stream
// on the monitor of the default sink (what the speakers play), 32-bit float
// at the configured rate and channel count. PulseAudio's threaded main loop
// is the source's one thread, named "CaptureAudio"; buffers are delivered
// from it. See CaptureBackend.h for the lifecycle.
#pragma once

#include "platform/AudioTimestamper.h"
#include "platform/CaptureBackend.h"

#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace daderuz::platform::pulse {

class PulseSystemAudioCapture final : public AudioSource {
public:
    explicit PulseSystemAudioCapture(StreamConfiguration configuration);
    ~PulseSystemAudioCapture() override;

    base::VoidResult start(BufferHandler onBuffer, FailureHandler onFailure) override;
    void stop() override;

    // The source recorded after start() succeeded, e.g. "sys.monitor".
    [[nodiscard]] const std::string& sourceName() const { return m_sourceName; }

private:
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onStreamRead(pa_stream* s, size_t bytes, void* self);

    base::VoidResult connect();
    base::VoidResult openStream();
    void readAvailable();
    int64_t waitedNs() const;
    void reportFailure(const std::string& message);
    // Waits (loop locked) until `done` holds or the set-up time runs out.
    template <class Done>
    bool waitFor(Done done);

    const StreamConfiguration m_configuration;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::string m_sourceName;
    BufferHandler m_onBuffer;
    FailureHandler m_onFailure;
    bool m_running = false; // loop thread only after start(); set under the loop lock
    bool m_failed = false;
    AudioTimestamper m_timestamper;
};

} // namespace daderuz::platform::pulse
