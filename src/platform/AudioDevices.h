// The sound server's sources (PulseAudio, or PipeWire's pulse server): the
// list the microphone pickers show, the news that it changed, and record
// streams on a chosen source.
//
// Lifecycle: shared() is made on first use and kept for the process; tests
// may install another with setShared() before other threads use it.
// sources() and the record streams block on the sound server (up to a few
// seconds when it does not answer): never on the main thread for long
// (listing takes a few milliseconds on a live server). setChangeHandler()
// starts watching: the handler runs on the backend's own thread
// ("AudioDevices") each time a source appears, disappears or changes, and is
// never called after setChangeHandler({}) or the destructor returned. A
// server that is not there, or goes away, is looked for again every second
// (logged once); when the watch connects after such a time, the handler is
// called once, since the sources may have changed meanwhile (or were never
// listed). sources() fails with CaptureErrorCode::connectionFailed when no
// server takes the connection (none runs, or it refuses one: its queue of
// connections full): a server not there yet, never "no such source".
//
// Thread-safe.
#pragma once

#include "base/Result.h"
#include "platform/CaptureBackend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daderuz::platform {

struct AudioSourceInfo {
    std::string name;        // the server's name of the source: stable while it exists
    std::string description; // the name shown to the user
    bool isMonitor = false;  // the monitor of a sink (what the sink plays), not a microphone
    std::string sampleSpec;  // its native format, e.g. "s16le 2ch 44100Hz"
};

class AudioDevices {
public:
    using ChangeHandler = std::function<void()>;

    virtual ~AudioDevices() = default;

    static AudioDevices& shared();
    static void setShared(std::shared_ptr<AudioDevices> devices);

    // Every source in the server's order. Fails when the server cannot be
    // reached, or with CaptureErrorCode::noAnswer when it has not answered
    // by `answerBy` (by default within AudioSource::kAnswerLimit).
    [[nodiscard]] virtual base::Result<std::vector<AudioSourceInfo>> sources(AudioSource::Deadline answerBy) = 0;
    [[nodiscard]] base::Result<std::vector<AudioSourceInfo>> sources()
    {
        return sources(std::chrono::steady_clock::now() + AudioSource::kAnswerLimit);
    }

    // One handler at a time; an empty one stops watching.
    virtual void setChangeHandler(ChangeHandler handler) = 0;

    // A record stream (32-bit float at the configuration's rate and channel
    // count) on the source `name`; see CaptureBackend.h for its lifecycle
    // (one that starts before the server answers records from when it does).
    // `label` names it in log lines ("Microphone"); `threadName` names its thread.
    [[nodiscard]] virtual std::unique_ptr<AudioSource> makeRecordStream(const std::string& name,
                                                                        const StreamConfiguration& configuration,
                                                                        const std::string& label,
                                                                        const std::string& threadName) = 0;
};

} // namespace daderuz::platform
