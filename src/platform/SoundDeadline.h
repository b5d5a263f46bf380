// How long a start waits for the sound server: until `end` at most, and no
// longer once `givenUp` says so (the user stopped meanwhile). A server that
// has not answered by then is waited for on the source's own thread.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace daderuz::platform {

struct SoundDeadline {
    // A plain time point is a bound that is never given up.
    SoundDeadline(std::chrono::steady_clock::time_point end = {}, std::function<bool()> givenUp = {})
        : end(end), givenUp(std::move(givenUp))
    {
    }
    std::chrono::steady_clock::time_point end;
    std::function<bool()> givenUp;
};

} // namespace daderuz::platform
