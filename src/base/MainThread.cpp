#include "base/MainThread.h"

#include "base/DispatchQueue.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QEventLoop>
#include <QThread>

#include <thread>

namespace daderuz::base {

namespace {
constexpr std::string_view kMain = "a main-thread call";
}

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
    QMetaObject::invokeMethod(app, [fn = std::move(fn)] { runGuarded(fn, kMain); }, Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(app, [&fn] { runGuarded(fn, kMain); }, Qt::BlockingQueuedConnection);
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
