// Why a sound stream's stamps do not follow on: one list, from the stream's
// time stamps (AudioTimestamper) through the buffers (AudioBuffer::stepCause)
// to the project log, so that each line names what happened.
#pragma once

namespace daderuz::platform {

enum class AudioStepCause {
    none,
    serverHole,   // the sound server reports sound it lost (a hole in the stream)
    serverBehind, // the server gave us less than the clock says it made: lost in the server, or its clock runs slow
    serverStopped, // the server made no sound for a while (its sink or source suspended, or it skipped the time)
    clockAhead,   // the sound ran ahead of the clock: the samples the stamps moved back over were left out
    // the server's queue for us was full (our reading stood still longer
    // than it holds): it dropped this much after what it kept
    serverDropped,
};

} // namespace daderuz::platform
