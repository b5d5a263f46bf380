// Hops to the main thread, where the Qt event loop, the views and the view
// models live.
//
// `runOnMain` queues a call on the main thread's event loop and returns at
// once; calls queued from one thread run in the order queued.
// `runOnMainAndWait` blocks until the call has run; on the main thread it
// runs inline.
// A blocking hop must not be made while the main thread waits for the
// caller (that is a deadlock). An exception escaping a call is logged.
// Without a QCoreApplication the call is dropped with an error logged.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <functional>

namespace daderuz::base {

// True on the thread of the QCoreApplication (false when there is none).
[[nodiscard]] bool isMainThread();

void runOnMain(std::function<void()> fn);

void runOnMainAndWait(const std::function<void()>& fn);

// Waits until `ready()` answers true, at most `timeout`. On the main thread
// the calls queued for it keep running meanwhile (also after its event loop
// has ended), so a worker that hops to the main thread and waits can never
// wait on this wait. True when ready.
bool waitServingMain(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

} // namespace daderuz::base
