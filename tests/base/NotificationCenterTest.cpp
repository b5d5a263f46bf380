/*
 * Tests NotificationCenter, which delivers a named notification with a userInfo map to observers
 * registered with a delivery mode. PostingThread observers run inside post on the caller's thread.
 * MainThread observers run inline when post is called on main; otherwise they are queued for the
 * main event loop. Registration returns a Token or ties the observer to a QObject owner. Resetting
 * or reassigning the token, destroying the owner or destroying the center stops delivery,
 * including calls already queued. Further tests cover re-entrant handlers, posting from many
 * threads and throwing handlers.
 */
#include "base/NotificationCenter.h"

#include "EventPump.h"
#include "base/MainThread.h"

#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using daderuz::base::isMainThread;
using daderuz::base::Notification;
using daderuz::base::NotificationCenter;
using daderuz::test::drainEvents;
using daderuz::test::pumpUntil;
using Delivery = NotificationCenter::Delivery;

namespace {
const QString kName = QStringLiteral("VideoProcessingProgress");
const QString kOther = QStringLiteral("TimeUpdate");

// The worker is joined before returning, so PostingThread observers have already run and
// MainThread observers are queued.
void postFromWorker(NotificationCenter& center, const QString& name, const QVariantMap& info = {})
{
    std::thread([&] { center.post(name, info); }).join();
}
} // namespace

TEST(NotificationCenter, PostingThreadDeliveryRunsOnThePosterWithThePayload)
{
    NotificationCenter center;
    std::vector<double> progress;
    std::thread::id caller;
    // Kept in a named local for the whole test; resetting or reassigning the token would remove
    // the observer.
    auto token = center.addObserver(kName, Delivery::PostingThread, [&](const Notification& n) {
        EXPECT_EQ(n.name, kName);
        progress.push_back(n.userInfo.value(QStringLiteral("progress")).toDouble());
        caller = std::this_thread::get_id();
    });
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        center.post(kName, {{QStringLiteral("progress"), 0.25}});
        // Posting a different name checks that the observer receives only its own name, so
        // progress holds just 0.25.
        center.post(kOther);
    });
    t.join();
    EXPECT_EQ(progress, std::vector<double>{0.25});
    EXPECT_EQ(caller, worker);
}

TEST(NotificationCenter, MainThreadDeliveryHopsFromWorkersAndRunsInlineOnMain)
{
    NotificationCenter center;
    std::vector<int> seen;
    bool allOnMain = true;
    auto token = center.addObserver(kName, Delivery::MainThread, [&](const Notification& n) {
        allOnMain = allOnMain && isMainThread();
        seen.push_back(n.userInfo.value(QStringLiteral("i")).toInt());
    });
    std::thread([&] {
        for (int i = 1; i <= 3; ++i)
            center.post(kName, {{QStringLiteral("i"), i}});
    }).join();
    // Posts from a worker stay queued until the main loop runs.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 3; }));
    // This post is made on main, so the fourth call runs inline and is already in seen at the next
    // check.
    center.post(kName, {{QStringLiteral("i"), 4}});
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain);
}

TEST(NotificationCenter, ResetTokenStopsDeliveryAlsoOfPostsAlreadyInFlight)
{
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver(kName, Delivery::MainThread, [&](const Notification&) { ++calls; });
    EXPECT_TRUE(token.isActive());
    postFromWorker(center, kName); // queued for the main thread
    // The worker's post is already queued, and resetting the token now must still suppress it when
    // drainEvents runs the queue.
    token.reset();
    EXPECT_FALSE(token.isActive());
    drainEvents();
    center.post(kName);
    EXPECT_EQ(calls, 0);

    // Moving a token keeps the observer; assigning over one removes the old.
    int a = 0, b = 0;
    auto first = center.addObserver(kName, Delivery::PostingThread, [&](const Notification&) { ++a; });
    NotificationCenter::Token moved = std::move(first);
    center.post(kName);
    moved = center.addObserver(kName, Delivery::PostingThread, [&](const Notification&) { ++b; });
    center.post(kName);
    // a counts only the first post and b only the second, because the assignment removed the first
    // observer.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(NotificationCenter, OwnerDestroyedRemovesItsObservers)
{
    NotificationCenter center;
    int posting = 0, main = 0;
    auto owner = std::make_unique<QObject>();
    // These observers live until owner is destroyed; no token is kept.
    center.addObserver(owner.get(), kName, Delivery::PostingThread, [&](const Notification&) { ++posting; });
    center.addObserver(owner.get(), kName, Delivery::MainThread, [&](const Notification&) { ++main; });
    // Posted on main, both delivery modes run inline, so each count is 1 at once.
    center.post(kName);
    EXPECT_EQ(posting, 1);
    EXPECT_EQ(main, 1);

    postFromWorker(center, kName); // main-thread call queued while the owner lives
    EXPECT_EQ(posting, 2);
    // The MainThread call queued by the worker's post is still pending here, so destroying the
    // owner first means drainEvents must drop it, leaving main at 1.
    owner.reset();
    drainEvents();
    center.post(kName);
    postFromWorker(center, kName);
    drainEvents();
    EXPECT_EQ(posting, 2);
    EXPECT_EQ(main, 1);
}

TEST(NotificationCenter, TokensAndOwnersMayOutliveTheCenter)
{
    int calls = 0;
    NotificationCenter::Token token;
    auto owner = std::make_unique<QObject>();
    {
        NotificationCenter center;
        token = center.addObserver(kName, Delivery::MainThread, [&](const Notification&) { ++calls; });
        center.addObserver(owner.get(), kName, Delivery::MainThread, [&](const Notification&) { ++calls; });
        postFromWorker(center, kName);
    }
    drainEvents(); // the center is gone: nothing it queued is delivered
    // Both the token and the owner are released only after their center is gone.
    token.reset();
    owner.reset();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, HandlersMayPostAddAndRemoveObservers)
{
    NotificationCenter center;
    std::vector<QString> log;
    NotificationCenter::Token self, later, added;
    self = center.addObserver(kName, Delivery::PostingThread, [&](const Notification&) {
        log.push_back(QStringLiteral("self"));
        self.reset();  // removes itself while running
        later.reset(); // removes one not yet called in this post
        added = center.addObserver(kName, Delivery::PostingThread,
                                   [&](const Notification&) { log.push_back(QStringLiteral("added")); });
        center.post(kOther); // nested post
    });
    later = center.addObserver(kName, Delivery::MainThread,
                               [&](const Notification&) { log.push_back(QStringLiteral("later")); });
    auto other = center.addObserver(kOther, Delivery::MainThread,
                                    [&](const Notification&) { log.push_back(QStringLiteral("other")); });
    // Trace: self runs, removes itself and later, adds a third observer and posts kOther. The
    // kOther MainThread observer runs inline on main. later is skipped, and the new observer is
    // not called within this post, so the log reads self, then other.
    center.post(kName);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("self"), QStringLiteral("other")}));
    // Only the observer added during the first post remains registered for kName.
    center.post(kName);
    EXPECT_EQ(log.back(), QStringLiteral("added"));
    EXPECT_EQ(log.size(), 3u);
}

TEST(NotificationCenter, ObserversOnManyThreadsAtOnce)
{
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    // Four threads each add an observer and post 200 times, racing registration against delivery
    // on one shared center; 4 × 200 gives the lower bound checked below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto token = center.addObserver(kName, Delivery::PostingThread,
                                                [&](const Notification&) { ++calls; });
                center.post(kName);
            }
        });
    for (auto& t : threads)
        t.join();
    // each post reaches at least the poster's own observer
    EXPECT_GE(calls.load(), 800);
}

TEST(NotificationCenter, AThrowingHandlerDoesNotStopTheOthers)
{
    NotificationCenter center;
    int calls = 0;
    auto a = center.addObserver(kName, Delivery::PostingThread,
                                [](const Notification&) { throw std::runtime_error("boom"); });
    auto b = center.addObserver(kName, Delivery::PostingThread, [&](const Notification&) { ++calls; });
    // a is registered first and throws, yet b must still run, so calls is 1.
    center.post(kName);
    EXPECT_EQ(calls, 1);
}
