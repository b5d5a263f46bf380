#include "base/MainThread.h"

#include "base/DispatchQueue.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QEventLoop>
#include <QThread>

#include <thread>

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace daderuz::base {

namespace {
constexpr std::string_view kMain = "a main-thread call";

// Tells a ThreadSanitizer build that one thread's writes before `release(p)`
// come before another's reads after `acquire(p)`; nothing in other builds.
void release([[maybe_unused]] const void* point)
{
#ifdef __SANITIZE_THREAD__
    __tsan_release(const_cast<void*>(point));
#endif
}

void acquire([[maybe_unused]] const void* point)
{
#ifdef __SANITIZE_THREAD__
    __tsan_acquire(const_cast<void*>(point));
#endif
}

// A call on its way to the main thread through Qt's event queue. Qt guards
// that queue (and a blocking hop's wait) with locks of its own that
// ThreadSanitizer cannot see (futexes in Qt's library, which is not built
// with the sanitizer), so the hand-overs are marked here: what the sending
// thread wrote before the call comes before it runs; the call comes before
// its destruction, which Qt leaves to whichever thread drops the call last
// (the sender's too); and for a blocking hop the call comes before the
// sender goes on. The last move is the one into Qt's slot object, which the
// call then runs.
class MainCall {
public:
    MainCall(std::function<void()> fn, const void* done) : m_fn(std::move(fn)), m_done(done) {}
    MainCall(MainCall&& other) noexcept : m_fn(std::move(other.m_fn)), m_done(other.m_done) { release(this); }
    MainCall(const MainCall&) = delete;
    MainCall& operator=(const MainCall&) = delete;
    MainCall& operator=(MainCall&&) = delete;
    ~MainCall() { acquire(this); }

    void operator()() const
    {
        acquire(this);
        runGuarded(m_fn, kMain);
        if (m_done)
            release(m_done);
        release(this); // the call's last touch: the sender's thread may destroy it from here on
    }

private:
    std::function<void()> m_fn;
    const void* m_done; // marked once the call has run; null for a call not waited for
};
} // namespace

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        LOGE("No application object; a call for the main thread is dropped");
        return;
    }
    QMetaObject::invokeMethod(app, MainCall(std::move(fn), nullptr), Qt::QueuedConnection);
}

void runOnMainAndWait(const std::function<void()>& fn)
{
    if (isMainThread()) {
        runGuarded(fn, kMain);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        LOGE("No application object; a call for the main thread is dropped");
        return;
    }
    QMetaObject::invokeMethod(app, MainCall([&fn] { fn(); }, &fn), Qt::BlockingQueuedConnection);
    acquire(&fn);
}

} // namespace daderuz::base

namespace daderuz::base {

bool waitServingMain(const std::function<bool()>& ready, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool serve = isMainThread();
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (serve)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace daderuz::base
