// CursorSource on XFixes: follows the server's cursor-change notices and
// reads each new cursor's image and name.
//
// Animated cursors: the server shows an animated cursor as a named
// placeholder of 1 × 1 pixels followed by one unnamed cursor per frame, about
// 60 changes a second. The source publishes the animation's first frame under
// the placeholder's name and keeps it while further frames of the same size
// and hot spot follow one another closely, so one animation reads as one
// cursor. The server answers with the placeholder only while the first
// frame shows, and its change notices carry no name: a thread that reads
// later (a theme's first frame lasts some 16 ms) sees unnamed frames only,
// which still fold into one cursor, the first frame it read. When the server
// refuses an image (BadAccess once the client that set the cursor has gone)
// the last cursor stays.
//
// Threading: one thread of its own reads the notices; current() copies a
// shared pointer under a mutex. sync() makes a round trip on the source's
// connection and handles the notices that came before its answer on the
// caller's thread: the server sends a cursor change's notice before it
// answers any later request, so after sync() the cursor of every input event
// seen so far is known.
#pragma once

#include "platform/CursorSource.h"
#include "platform/x11/ConnectionWaiter.h"
#include "platform/x11/XcbConnection.h"

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <thread>

namespace daderuz::platform::x11 {

class X11CursorSource final : public CursorSource {
public:
    // Frames closer than this (and alike in size and hot spot) continue an
    // animation; animated themes use 16 to 200 ms per frame.
    static constexpr int64_t kAnimationGapNs = 250'000'000;

    X11CursorSource() = default;
    ~X11CursorSource() override;

    [[nodiscard]] base::VoidResult start() override;
    void stop() override;
    [[nodiscard]] std::shared_ptr<const CursorImage> current() const override;
    void sync() override;

private:
    void run();
    // Handles the notices xcb holds (reading the socket first when `read`);
    // under m_readMutex. False when the connection is gone.
    bool takeNotices(bool read);
    void readCursor();
    void publish(std::shared_ptr<const CursorImage> image);

    std::unique_ptr<XcbConnection> m_conn;
    ConnectionWaiter m_waiter;
    uint8_t m_firstEvent = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    // Reading notices and the fields below: the source's thread, or sync()
    // on the caller's thread, one at a time.
    std::mutex m_readMutex;
    std::string m_pendingAnimationName; // a placeholder was seen; its first frame is awaited
    std::shared_ptr<const CursorImage> m_animationFrame; // first frame of the running animation
    int64_t m_lastChangeNs = 0;

    mutable std::mutex m_mutex;
    std::shared_ptr<const CursorImage> m_current; // guarded by m_mutex
};

} // namespace daderuz::platform::x11
