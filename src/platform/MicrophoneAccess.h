// Whether a microphone may be recorded. Linux asks no permission of its own:
// access counts as granted when a record stream on the microphone's
// PulseAudio source opens (it fails when the source is gone or a sandbox
// refuses it). A sound server that is not there or does not answer refuses
// nothing: access then counts as granted (the recording looks for the
// server), so no permission is asked of the user for it.
//
// Lifecycle: shared() picks the PulseAudio check, or an always-granting double
// under DADERUZ_PLATFORM=null; tests may install another with setShared()
// (before other threads use it).
// canRecord() blocks for up to a few seconds: never on the main thread.
// Thread-safe.
#pragma once

#include <memory>
#include <string>

namespace daderuz::platform {

class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;

    static MicrophoneAccess& shared();
    static void setShared(std::shared_ptr<MicrophoneAccess> access);

    // `sourceName` is the PulseAudio source ("" = the default source).
    [[nodiscard]] virtual bool canRecord(const std::string& sourceName) = 0;
};

} // namespace daderuz::platform
