#include "platform/x11/X11FramePool.h"

#include <algorithm>

namespace daderuz::platform::x11 {

base::Result<std::shared_ptr<X11FramePool>> X11FramePool::create(int buffers, size_t bytes, bool shared)
{
    std::shared_ptr<X11FramePool> pool(new X11FramePool());
    pool->m_slots.resize(static_cast<size_t>(buffers));
    pool->m_usable = buffers;
    if (shared) {
        for (Slot& s : pool->m_slots) {
            auto block = SharedMemoryBlock::create(bytes);
            if (!block)
                return std::unexpected(block.error());
            s.block = std::move(*block);
        }
    }
    return pool;
}

std::optional<int> X11FramePool::lease()
{
    std::lock_guard lock(m_mutex);
    return takeFree();
}

std::optional<int> X11FramePool::leaseBy(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    std::optional<int> slot;
    m_returned.wait_until(lock, deadline, [&] { return (slot = takeFree()).has_value(); });
    return slot;
}

std::optional<int> X11FramePool::takeFree()
{
    for (size_t i = 0; i < static_cast<size_t>(m_usable); ++i) {
        if (!m_slots[i].leased) {
            m_slots[i].leased = true;
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

void X11FramePool::release(int slot)
{
    {
        std::lock_guard lock(m_mutex);
        m_slots[static_cast<size_t>(slot)].leased = false;
    }
    m_returned.notify_one();
}

void X11FramePool::setUsable(int count)
{
    {
        std::lock_guard lock(m_mutex);
        m_usable = std::clamp(count, 0, size());
    }
    m_returned.notify_one();
}

int X11FramePool::usable() const
{
    std::lock_guard lock(m_mutex);
    return m_usable;
}

int X11FramePool::freeUsable() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.begin() + m_usable,
                                          [](const Slot& s) { return !s.leased; }));
}

ScreenFramePtr X11FramePool::wrap(int slot, const ScreenFrame& frame, ReplyPtr<xcb_get_image_reply_t> reply)
{
    struct Holder {
        ScreenFrame frame;
        std::shared_ptr<X11FramePool> pool;
        int slot;
        ReplyPtr<xcb_get_image_reply_t> reply;
        ~Holder() { pool->release(slot); }
    };
    std::shared_ptr<Holder> holder(new Holder{frame, shared_from_this(), slot, std::move(reply)});
    if (holder->reply)
        holder->frame.data = xcb_get_image_data(holder->reply.get());
    else
        holder->frame.data = m_slots[static_cast<size_t>(slot)].block->data();
    return ScreenFramePtr(holder, &holder->frame);
}

} // namespace daderuz::platform::x11
