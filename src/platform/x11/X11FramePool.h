// The buffers that captured frames live in while consumers hold them: as
// many as the stream's queue depth. A frame handed out keeps its buffer
// leased until the last holder drops it; then the buffer returns to the pool.
// The pool outlives the stream when consumers still hold frames.
//
// While consumers hold every buffer (a busy encoder), the capture waits for
// one to come back: the picture is read late instead of being lost, and the
// consumers' queues, kept no longer than the pool, never overflow.
//
// Only the first `usable` buffers are leased (all of them unless the capture
// says otherwise): the capture lets the X server write into a buffer first in
// small pieces (its first write into fresh shared memory costs it a page
// fault per page, tens of milliseconds for a whole buffer), and makes the
// buffer usable once it has.
//
// Thread-safe: the capture thread leases, any thread releases.
#pragma once

#include "platform/CaptureStream.h"
#include "platform/x11/X11ImageReader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace daderuz::platform::x11 {

class X11FramePool : public std::enable_shared_from_this<X11FramePool> {
public:
    // With `shared` each buffer is a shared-memory block of `bytes`;
    // without, frames carry their own GetImage replies.
    static base::Result<std::shared_ptr<X11FramePool>> create(int buffers, size_t bytes, bool shared);

    [[nodiscard]] int size() const { return static_cast<int>(m_slots.size()); }
    [[nodiscard]] SharedMemoryBlock* block(int slot) const { return m_slots[slot].block.get(); }

    // The lowest free usable buffer, or none while consumers hold all of them.
    std::optional<int> lease();
    // A free buffer, waiting for one to come back until `deadline` (on the
    // clock of base::nowNs()).
    std::optional<int> leaseBy(std::chrono::steady_clock::time_point deadline);
    // Gives back a buffer that was leased but not wrapped in a frame.
    void release(int slot);
    // Buffers 0 to `count` - 1 may be leased from now on.
    void setUsable(int count);
    [[nodiscard]] int usable() const;
    // Usable buffers that no consumer holds.
    [[nodiscard]] int freeUsable() const;
    // Wraps a leased buffer (and, without shared memory, the reply holding
    // the pixels) in a frame; the buffer returns when the frame is dropped.
    ScreenFramePtr wrap(int slot, const ScreenFrame& frame, ReplyPtr<xcb_get_image_reply_t> reply = nullptr);

private:
    struct Slot {
        std::unique_ptr<SharedMemoryBlock> block;
        bool leased = false;
    };
    X11FramePool() = default;
    std::optional<int> takeFree(); // with m_mutex held

    mutable std::mutex m_mutex; // guards Slot::leased and m_usable
    std::condition_variable m_returned;
    std::vector<Slot> m_slots;
    int m_usable = 0;
};

} // namespace daderuz::platform::x11
