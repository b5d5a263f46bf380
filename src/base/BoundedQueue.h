// A bounded FIFO between one or more producers and one consumer thread, with
// its overflow policy stated up front.
//
// The queue owns its elements. When it is full, push() follows the policy:
// - dropOldest: the oldest element is removed (and destroyed) to make room;
//   the newest data always gets in (a live picture keeps its latest state);
// - dropNewest: the pushed element is refused;
// - block: push() waits for room (or for close()).
// close() ends the input: later pushes are refused, pop() hands out what is
// left and then returns nothing. Elements removed by a drop are destroyed
// outside the queue's lock.
//
// Thread-safe: every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace daderuz::base {

enum class OverflowPolicy { dropOldest, dropNewest, block };

enum class PushOutcome {
    queued,             // taken, nothing lost
    queuedDroppedOldest, // taken; the oldest element was dropped for it
    droppedNewest,      // refused: the queue was full
    closed,             // refused: the queue is closed
};

template <class T>
class BoundedQueue {
public:
    BoundedQueue(size_t capacity, OverflowPolicy policy)
        : m_capacity(capacity == 0 ? 1 : capacity), m_policy(policy)
    {
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    [[nodiscard]] size_t capacity() const { return m_capacity; }
    [[nodiscard]] OverflowPolicy policy() const { return m_policy; }

    PushOutcome push(T value)
    {
        std::optional<T> dropped; // destroyed after the lock is released
        PushOutcome outcome = PushOutcome::queued;
        {
            std::unique_lock lock(m_mutex);
            if (m_policy == OverflowPolicy::block)
                m_room.wait(lock, [&] { return m_closed || m_items.size() < m_capacity; });
            if (m_closed)
                return PushOutcome::closed;
            if (m_items.size() >= m_capacity) {
                if (m_policy == OverflowPolicy::dropNewest)
                    return PushOutcome::droppedNewest;
                dropped.emplace(std::move(m_items.front()));
                m_items.pop_front();
                outcome = PushOutcome::queuedDroppedOldest;
            }
            m_items.push_back(std::move(value));
        }
        m_available.notify_one();
        return outcome;
    }

    // Waits until a push would be taken without waiting or losing anything;
    // false once the queue is closed. For a single producer that makes
    // what it pushes only when there is room for it.
    bool waitForRoom()
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_closed || m_items.size() < m_capacity; });
        return !m_closed;
    }

    // Waits for an element; nothing once the queue is closed and empty.
    std::optional<T> pop()
    {
        std::optional<T> out;
        {
            std::unique_lock lock(m_mutex);
            m_available.wait(lock, [&] { return m_closed || !m_items.empty(); });
            if (m_items.empty())
                return std::nullopt;
            out.emplace(std::move(m_items.front()));
            m_items.pop_front();
        }
        m_room.notify_one();
        return out;
    }

    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_available.notify_all();
        m_room.notify_all();
    }

    // Closes and destroys every element still queued.
    void closeAndClear()
    {
        std::deque<T> old;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            old.swap(m_items);
        }
        m_available.notify_all();
        m_room.notify_all();
    }

    // True when a push now would be taken without losing anything queued
    // or waiting.
    [[nodiscard]] bool hasRoom() const
    {
        std::lock_guard lock(m_mutex);
        return !m_closed && m_items.size() < m_capacity;
    }

    [[nodiscard]] bool isClosed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    [[nodiscard]] size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

private:
    const size_t m_capacity;
    const OverflowPolicy m_policy;
    mutable std::mutex m_mutex; // guards m_items, m_closed
    std::condition_variable m_available;
    std::condition_variable m_room;
    std::deque<T> m_items;
    bool m_closed = false;
};

} // namespace daderuz::base
