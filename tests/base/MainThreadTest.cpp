/*
 * Tests the main-thread helpers. isMainThread must tell the test's own thread from a worker.
 * runOnMain must queue calls for the main event loop in posting order, even when called from main.
 * runOnMainAndWait must block a worker until its call has run on main, and must run at once when
 * already on main. An exception escaping either call must neither stop later queued calls nor
 * leave a waiting worker blocked. pumpUntil drives the loop until a condition holds, and its
 * result is asserted, so a lost call fails the test.
 */
#include "base/MainThread.h"

#include "EventPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace daderuz::base;
using daderuz::test::pumpUntil;

TEST(MainThread, KnowsWhichThreadIsMain)
{
    EXPECT_TRUE(isMainThread());
    bool onWorker = true;
    // The lambda writes onWorker by reference, and the join before the check makes that write
    // visible here.
    std::thread([&] { onWorker = isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(MainThread, RunOnMainQueuesCallsInOrder)
{
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            runOnMain([&, i] {
                // Any call that ran off the main thread turns the flag false for good.
                allOnMain = allOnMain && isMainThread();
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(order.empty()); // nothing runs until the loop does
    // Twenty calls with values 0 to 19 are pending, and pumping stops once all have run; each
    // index must then hold its own value.
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);

    bool ran = false;
    runOnMain([&] { ran = true; }); // from main: still queued
    EXPECT_FALSE(ran);
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
}

TEST(MainThread, RunOnMainAndWaitBlocksTheWorkerUntilDone)
{
    int value = 0;
    std::atomic<bool> workerDone{false};
    int seenByWorker = -1;
    bool ranOnMain = false;
    std::thread worker([&] {
        runOnMainAndWait([&] {
            ranOnMain = isMainThread();
            value = 42;
        });
        seenByWorker = value;
        workerDone = true;
    });
    // The worker cannot finish while runOnMainAndWait blocks it, so main must pump here before
    // joining, or the join would never return.
    ASSERT_TRUE(pumpUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(seenByWorker, 42);
    EXPECT_TRUE(ranOnMain);

    bool inline_ = false;
    runOnMainAndWait([&] { inline_ = true; }); // on main: runs at once, no deadlock
    EXPECT_TRUE(inline_);
}

TEST(MainThread, AnEscapingExceptionIsContained)
{
    bool after = false;
    runOnMain([] { throw std::runtime_error("boom"); });
    runOnMain([&] { after = true; });
    ASSERT_TRUE(pumpUntil([&] { return after; }));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // A thrown int is not a std::exception, yet done must still become true, showing the wait
        // returns.
        runOnMainAndWait([] { throw 1; });
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
}
