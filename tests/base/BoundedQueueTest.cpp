/*
 * Checks how BoundedQueue handles a full queue under each overflow policy, how a blocking push or
 * waitForRoom waits until a pop or a close, and that dropped or cleared elements are destroyed.
 * Contents are read back through drain, which closes the queue first so the pop loop ends at
 * nullopt once the queue is empty.
 */
#include "base/BoundedQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace daderuz::base {
namespace {

std::vector<int> drain(BoundedQueue<int>& q)
{
    // Closing first is what ends the loop: after close, pop hands out what is left and then
    // nullopt.
    q.close();
    std::vector<int> out;
    while (auto v = q.pop())
        out.push_back(*v);
    return out;
}

TEST(BoundedQueue, OverflowFollowsItsPolicy)
{
    BoundedQueue<int> oldest(2, OverflowPolicy::dropOldest);
    EXPECT_EQ(oldest.push(1), PushOutcome::queued);
    EXPECT_EQ(oldest.push(2), PushOutcome::queued);
    EXPECT_FALSE(oldest.hasRoom());
    // Capacity 2 with dropOldest: pushing 3 onto {1, 2} evicts 1, leaving {2, 3}.
    EXPECT_EQ(oldest.push(3), PushOutcome::queuedDroppedOldest);
    EXPECT_EQ(drain(oldest), (std::vector<int>{2, 3}));

    BoundedQueue<int> newest(2, OverflowPolicy::dropNewest);
    newest.push(1);
    newest.push(2);
    EXPECT_EQ(newest.push(3), PushOutcome::droppedNewest);
    EXPECT_EQ(drain(newest), (std::vector<int>{1, 2}));
}

TEST(BoundedQueue, BlockingPushWaitsForRoomAndCloseReleasesIt)
{
    BoundedQueue<int> q(1, OverflowPolicy::block);
    q.push(1);
    auto pushed = std::async(std::launch::async, [&] { return q.push(2); });
    // The 50 ms timeout only shows the push is still waiting while the single slot holds 1; the
    // pop below frees it.
    EXPECT_EQ(pushed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(q.pop(), 1);
    EXPECT_EQ(pushed.get(), PushOutcome::queued);

    auto refused = std::async(std::launch::async, [&] { return q.push(3); });
    EXPECT_EQ(refused.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    q.close();
    EXPECT_EQ(refused.get(), PushOutcome::closed);
    EXPECT_EQ(q.pop(), 2); // what was queued before the close is still handed out
    EXPECT_EQ(q.pop(), std::nullopt);

    // A producer can wait for room before it makes what it pushes.
    BoundedQueue<int> r(1, OverflowPolicy::block);
    r.push(1);
    auto room = std::async(std::launch::async, [&] { return r.waitForRoom(); });
    EXPECT_EQ(room.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(r.pop(), 1);
    EXPECT_TRUE(room.get());
    r.push(2);
    auto closed = std::async(std::launch::async, [&] { return r.waitForRoom(); });
    // The close ends the wait with false even though closeAndClear also empties the queue.
    r.closeAndClear();
    EXPECT_FALSE(closed.get());
}

TEST(BoundedQueue, DroppedAndClearedElementsAreReleased)
{
    BoundedQueue<std::shared_ptr<int>> q(1, OverflowPolicy::dropOldest);
    auto first = std::make_shared<int>(1);
    q.push(first);
    q.push(std::make_shared<int>(2));
    // A use_count of 1 means the queue no longer holds the evicted element: dropOldest released it
    // when 2 came in.
    EXPECT_EQ(first.use_count(), 1);
    auto second = std::make_shared<int>(3);
    q.push(second);
    q.closeAndClear();
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_EQ(q.push(std::make_shared<int>(4)), PushOutcome::closed);
}

} // namespace
} // namespace daderuz::base
