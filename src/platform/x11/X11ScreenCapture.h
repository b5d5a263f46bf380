// The screen source of the capture stream on X11: one thread, "CaptureScreen",
// that reads the captured area once per minimum frame interval with MIT-SHM,
// tells complete from idle frames with XDamage, and leaves excluded windows
// out through X11WindowComposer.
//
// The damage of a tick is read after a round trip to the server: every
// drawing the server did before the tick has then had its DamageNotify
// delivered, so a change is never put off to a later tick (where a second
// change could already have replaced it). See CaptureBackend.h for the lifecycle.
//
// What the X server does for a picture: with shared memory, it writes only
// the rows that changed since the picture last held in the same buffer (the
// damage of every tick is kept per buffer); the rest of the buffer still
// shows the screen as it is. Its first write into a buffer (a page fault per
// page, 50-100 ms for 1080p on a virtual machine, the server serving nobody
// else meanwhile) never happens during a picture's read: the first buffer is
// written before the first tick, further ones in small pieces over the ticks
// before they are needed (X11FramePool's usable buffers).
//
// A picture is stamped by when the server took it: a zero-length append to a
// property of an unseen window of ours goes just after each read (the server
// carries a client's requests out in order, but may serve another client, a
// grab even, between two of them), and the server's time in its
// PropertyNotify, tied to the process clock by round trips (X11ServerClock),
// gives the latest moment the server can have carried the read out. So a
// server held up by another client, and a capture thread that takes the
// answer late (starved of the processor), both stamp right. Without the server's time (no such event, no tie yet)
// the answer's time stands for it (readStamp).
//
// No stamp is a time that has not come: an idle frame stands at its tick,
// before its changes were checked; a picture at most at its answer. Stamps
// rise by at least an interval, so no two pictures share a slot of the
// movie's frame grid.
//
// The X connection is opened by start() and used only by the capture thread
// until stop() has joined it.
#pragma once

#include "platform/CaptureBackend.h"

#include <QRect>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace daderuz::platform::x11 {

class X11ScreenCapture final : public ScreenSource {
public:
    X11ScreenCapture(std::string displayName, ContentFilter filter, StreamConfiguration configuration);
    ~X11ScreenCapture() override;

    base::VoidResult start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;
    [[nodiscard]] bool excludesWindows() const override { return m_excludesWindows.load(); }
    void requestCompleteFrame() override { m_completeRequested = true; }

    // The captured area in root pixels: the source rectangle (points) scaled
    // and placed on the display, clipped to it; empty when nothing is left.
    static QRect captureRect(const ContentFilter& filter, const StreamConfiguration& configuration);

    // How far before the moment the screen was read a frame's stamp may lie
    // (a prompt read keeps its tick's time).
    static constexpr int64_t kMaxStampShiftNs = 2'000'000;

    // The latest tick of the grid of `scheduledNs` at `nowNs` (at least
    // `scheduledNs`): ticks missed by a late wake-up are skipped.
    static int64_t currentTick(int64_t scheduledNs, int64_t nowNs, int64_t intervalNs);

    // The planned stamp of a frame of the tick at `tickNs` woken at `wokeNs`:
    // the tick's own time when the wake-up came within kMaxStampShiftNs of
    // it, else the wake-up time; at least one interval after the last stamp
    // (the caller then waits until the stamp before reading). None (the tick
    // is skipped) when that wait would exceed half an interval.
    static std::optional<int64_t> tickStamp(int64_t tickNs, int64_t wokeNs, std::optional<int64_t> lastStampNs,
                                            int64_t intervalNs);

    // The stamp of a picture the server took at `takenNs` at the latest:
    // the server's time of the read in our clock, else the answer's time
    // (every pixel received, and what was composed into it). The server
    // takes the pixels when it carries the read out, at any moment between
    // the request's sending and the answer, and a server held up meanwhile
    // (by another client's grab, or starved of the processor) does so at the
    // end of that span, after whatever other clients drew while it waited.
    // The stamp is the planned one (before the read was sent), or
    // kMaxStampShiftNs before `takenNs` when that is later: never after the
    // answer, and never more than kMaxStampShiftNs before what the picture
    // shows. A `takenNs` that leans late (the tie's width) moves a picture
    // read on time no later than its tick, so the next tick keeps its
    // grid. An answer this thread took late (a starved thread) makes the
    // picture older than its stamp: changes are missed, never shown early.
    static int64_t readStamp(int64_t plannedNs, int64_t takenNs);

private:
    struct Session;

    void run();

    const std::string m_displayName;
    const ContentFilter m_filter;
    const StreamConfiguration m_configuration;
    std::unique_ptr<Session> m_session;

    std::thread m_thread;
    std::mutex m_mutex; // guards m_stopRequested with m_wake
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::atomic<bool> m_excludesWindows{false};
    std::atomic<bool> m_completeRequested{false};
    FrameHandler m_onFrame;
    FailureHandler m_onFailure;
};

} // namespace daderuz::platform::x11
