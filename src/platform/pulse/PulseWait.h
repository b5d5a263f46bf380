// Waiting on PulseAudio's threaded main loop with a time limit: the caller
// holds the loop's lock; the wait releases it while it sleeps. Loop callbacks
// that change what `done` tests must signal the loop.
#pragma once

#include "platform/SoundDeadline.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace daderuz::platform::pulse {

inline constexpr pa_usec_t kSetUpTimeoutUsec = 5 * PA_USEC_PER_SEC;

// One bound shared by the several waits of a set-up; a start's bound also
// ends when the start is given up (the user stopped meanwhile).
class SetUpDeadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit SetUpDeadline(const SoundDeadline& bound) : m_end(bound.end), m_givenUp(bound.givenUp) {}
    explicit SetUpDeadline(pa_usec_t limitUsec) : m_end(Clock::now() + std::chrono::microseconds(limitUsec)) {}
    [[nodiscard]] pa_usec_t left() const
    {
        if (m_givenUp && m_givenUp())
            return 0;
        const auto now = Clock::now();
        return now < m_end ? static_cast<pa_usec_t>(
                                 std::chrono::duration_cast<std::chrono::microseconds>(m_end - now).count())
                           : 0;
    }
    [[nodiscard]] bool canBeGivenUp() const { return static_cast<bool>(m_givenUp); }

private:
    Clock::time_point m_end;
    std::function<bool()> m_givenUp;
};

// True when `done` holds before `timeoutUsec` has passed.
template <class Done>
bool waitOnLoop(pa_threaded_mainloop* loop, Done done, pa_usec_t timeoutUsec = kSetUpTimeoutUsec)
{
    struct Timer {
        pa_threaded_mainloop* loop;
        bool expired = false;
    } timer{loop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval deadline{};
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, timeoutUsec);
    pa_time_event* event = api->time_new(
        api, &deadline,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
            auto* t = static_cast<Timer*>(user);
            t->expired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!done() && !timer.expired)
        pa_threaded_mainloop_wait(loop);
    api->time_free(event);
    return done();
}

// True when `done` holds before `deadline` has passed or been given up. A
// bound that can be given up is looked at every kGiveUpCheckUsec.
inline constexpr pa_usec_t kGiveUpCheckUsec = 20 * PA_USEC_PER_MSEC;
template <class Done>
bool waitOnLoop(pa_threaded_mainloop* loop, Done done, const SetUpDeadline& deadline)
{
    for (pa_usec_t left = deadline.left(); !done() && left > 0; left = deadline.left())
        waitOnLoop(loop, done, deadline.canBeGivenUp() ? std::min(left, kGiveUpCheckUsec) : left);
    return done();
}

// Arms the owner's one-shot timer (its member `Timer`: made when null,
// moved when armed) to call its member `Fire` on the loop's thread
// `afterUsec` from now; the member is null again when it fires. Called with
// the loop's lock held (or on its thread); the owner frees an armed timer
// when it goes.
template <auto Timer, auto Fire, class Owner>
void armTimer(pa_threaded_mainloop* loop, Owner* owner, pa_usec_t afterUsec)
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, afterUsec);
    if (pa_time_event* armed = owner->*Timer) {
        api->time_restart(armed, &when);
        return;
    }
    owner->*Timer = api->time_new(
        api, &when,
        [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* self) {
            auto* o = static_cast<Owner*>(self);
            a->time_free(event);
            o->*Timer = nullptr;
            (o->*Fire)();
        },
        owner);
}

// Ends a stream and its context, with their callbacks cleared first so no
// callback reaches an owner that is going away. Called with the loop's lock
// held (or the loop stopped); each pointer is null afterwards.
inline void releaseStreamAndContext(pa_stream*& stream, pa_context*& context)
{
    if (stream) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
}

} // namespace daderuz::platform::pulse
