#include "base/MainThread.h"

#include "base/DispatchQueue.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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
