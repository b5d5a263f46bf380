/*
 * Exercises DispatchQueue, a serial task queue with one worker thread named from its label. The
 * cases cover task order and the single worker, names for long labels, sync called from the
 * worker, stop and the destructor finishing queued work, tasks that throw, and a task that stops
 * or destroys its own queue. Each test observes the worker through sync, which returns after its
 * task has run, so results written by earlier async tasks are complete afterwards.
 */
#include "base/DispatchQueue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using daderuz::base::DispatchQueue;

namespace {
std::string currentThreadName()
{
    // Linux thread names hold at most 16 bytes including the terminating NUL, hence the buffer
    // size.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}
} // namespace

TEST(DispatchQueue, RunsTasksInOrderOnOneNamedThread)
{
    DispatchQueue queue("audioQueue");
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::string name;
    bool current = false;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    // This task runs after all 100 async tasks, in order, so once sync returns both vectors are
    // complete and need no lock.
    queue.sync([&] {
        name = currentThreadName();
        current = queue.isCurrent();
    });
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 100);
    EXPECT_EQ(name, "audioQueue");
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchQueue, LongLabelsNameTheThreadByTheirLastPart)
{
    std::string a, b;
    DispatchQueue processing("com.metalvideorecorder.processing");
    DispatchQueue plain("averyveryverylongqueuelabel");
    processing.sync([&] { a = currentThreadName(); });
    plain.sync([&] { b = currentThreadName(); });
    // The dotted label keeps only its last part; the undotted one is cut to the 15 bytes a thread
    // name can hold.
    EXPECT_EQ(a, "processing");
    EXPECT_EQ(b, "averyveryverylo");
}

TEST(DispatchQueue, SyncFromItsOwnThreadRunsInline)
{
    DispatchQueue queue("q");
    int steps = 0;
    queue.sync([&] {
        ++steps;
        EXPECT_TRUE(queue.sync([&] { ++steps; })); // would deadlock if it waited
        ++steps;
    });
    EXPECT_EQ(steps, 3);
}

TEST(DispatchQueue, StopFinishesQueuedTasksThenRefusesNewOnes)
{
    DispatchQueue queue("q");
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> ran{0};
    // The first task blocks the worker until the gate opens, so stop is called while ten tasks are
    // still queued, and they still run.
    queue.async([open] { open.wait(); });
    for (int i = 0; i < 10; ++i)
        queue.async([&] { ++ran; });
    std::thread opener([&] { gate.set_value(); });
    queue.stop();
    opener.join();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_FALSE(queue.async([&] { ++ran; }));
    EXPECT_FALSE(queue.sync([&] { ++ran; }));
    EXPECT_EQ(ran.load(), 10);
    queue.stop(); // again: nothing happens
}

TEST(DispatchQueue, DestructorRunsPendingTasksAndJoins)
{
    auto ran = std::make_shared<std::atomic<int>>(0);
    {
        DispatchQueue queue("q");
        for (int i = 0; i < 50; ++i)
            queue.async([ran] { ++*ran; });
    }
    EXPECT_EQ(ran->load(), 50);
}

TEST(DispatchQueue, AnEscapingExceptionIsContainedAndTheQueueGoesOn)
{
    DispatchQueue queue("q");
    int after = 0;
    queue.async([] { throw std::runtime_error("boom"); });
    queue.async([] { throw 42; });
    // sync still returns true when its task throws: the task did run, and the exception does not
    // reach the caller.
    EXPECT_TRUE(queue.sync([] { throw std::logic_error("in sync"); }));
    queue.sync([&] { ++after; });
    EXPECT_EQ(after, 1);
}

TEST(DispatchQueue, ATaskMayStopOrDestroyItsOwnQueue)
{
    {
        DispatchQueue queue("q");
        // A task on the queue's own thread cannot join that thread; the destructor, on the test
        // thread, does the join later.
        queue.sync([&] { queue.stop(); }); // must not join itself
        EXPECT_FALSE(queue.async([] {}));
    } // the destructor joins from here

    auto owned = std::make_shared<DispatchQueue>("self");
    DispatchQueue* raw = owned.get();
    std::promise<void> done;
    // The task holds the only owner, so reset destroys the queue on its own worker thread; the 10
    // s wait shows this completes instead of hanging.
    raw->async([q = std::move(owned), &done]() mutable {
        q.reset();
        done.set_value();
    });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
