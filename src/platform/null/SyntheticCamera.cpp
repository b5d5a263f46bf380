/*
 * Runs synthetic cameras from process-wide settings and one frame thread per camera. The format
 * and the plug state are globals: the default constructor copies the format, and setPlugged bumps
 * a generation counter and calls the plug listeners. start spawns run, which paints a pattern
 * frame at each interval, stamped with its due time, until stop wakes it or a plug change ends it
 * with a disconnected failure.
 */
#include "platform/null/SyntheticCamera.h"

#include "base/Clock.h"
#include "base/DispatchQueue.h"

#include <QPainter>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <map>

namespace daderuz::platform {

namespace {

std::mutex g_settingsMutex;
QSize g_size(640, 480);                               // guarded by g_settingsMutex
int g_fps = SyntheticCamera::kDefaultFps;             // guarded by g_settingsMutex
std::map<int, std::function<void()>> g_plugListeners; // guarded by g_settingsMutex
int g_nextListener = 1;                               // guarded by g_settingsMutex
std::atomic<bool> g_plugged{true};
// Counts plug changes; a running thread compares it with its value at start, so an unplug followed
// by a replug before the next frame still ends that thread.
std::atomic<uint64_t> g_plugGeneration{0};

} // namespace

// The format is read once here, so a later setFormat leaves this camera's size and rate as they
// were.
SyntheticCamera::SyntheticCamera()
    : SyntheticCamera(
          [] {
              std::lock_guard lock(g_settingsMutex);
              return g_size;
          }(),
          [] {
              std::lock_guard lock(g_settingsMutex);
              return g_fps;
          }())
{
}

// A rate of zero or less becomes 30, so the interval in run never divides by zero.
SyntheticCamera::SyntheticCamera(QSize size, int fps) : m_size(size), m_fps(fps > 0 ? fps : kDefaultFps) {}

SyntheticCamera::~SyntheticCamera() { stop(); }

CameraDevice SyntheticCamera::syntheticDevice()
{
    return {QString::fromLatin1(kSyntheticCameraId), QStringLiteral("Synthetic Camera")};
}

void SyntheticCamera::setFormat(QSize size, int fps)
{
    std::lock_guard lock(g_settingsMutex);
    g_size = size;
    g_fps = fps > 0 ? fps : kDefaultFps;
}

void SyntheticCamera::setPlugged(bool plugged)
{
    // The exchange tests and sets in one atomic step: setting the state it already has neither
    // bumps the generation nor calls a listener.
    if (g_plugged.exchange(plugged) == plugged)
        return;
    ++g_plugGeneration;
    // Listeners are copied under the lock and called outside it, so a listener may add or remove
    // listeners without deadlocking.
    std::map<int, std::function<void()>> listeners;
    {
        std::lock_guard lock(g_settingsMutex);
        listeners = g_plugListeners;
    }
    for (const auto& [id, listener] : listeners)
        listener();
}

bool SyntheticCamera::isPlugged() { return g_plugged.load(); }

int SyntheticCamera::addPlugListener(std::function<void()> listener)
{
    std::lock_guard lock(g_settingsMutex);
    // Ids start at 1 and only grow, so no id is handed out twice.
    const int id = g_nextListener++;
    g_plugListeners[id] = std::move(listener);
    return id;
}

void SyntheticCamera::removePlugListener(int id)
{
    std::lock_guard lock(g_settingsMutex);
    g_plugListeners.erase(id);
}

base::VoidResult SyntheticCamera::start(FrameHandler handler, FailureHandler onFailure)
{
    std::lock_guard lock(m_mutex);
    // The thread stays joinable until stop joins it, even one that ended on its own after an
    // unplug, so a camera must be stopped before it can start again.
    if (m_thread.joinable())
        return base::fail(kCameraErrorDomain, static_cast<int>(CameraErrorCode::alreadyRunning),
                          "The camera is already running");
    if (!isPlugged())
        return base::fail(kCameraErrorDomain, static_cast<int>(CameraErrorCode::disconnected),
                          "The camera is not connected");
    m_stopRequested = false;
    m_ended = false;
    m_thread = std::thread([this, handler = std::move(handler), onFailure = std::move(onFailure)] {
        run(handler, onFailure);
    });
    return {};
}

void SyntheticCamera::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        // The thread is joined after the lock is released: run takes m_mutex before each frame, so
        // joining while holding it would deadlock.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool SyntheticCamera::isRunning() const
{
    std::lock_guard lock(m_mutex);
    // A thread that ended itself on unplug is not joined yet, so m_ended is what makes this answer
    // false.
    return m_thread.joinable() && !m_stopRequested && !m_ended;
}

QImage SyntheticCamera::pattern(QSize size, int64_t index)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const std::array<QColor, 7> bars{Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // The width is rounded up so seven bars cover it: 640 gives 92-pixel bars, 644 in all, the
    // last clipped.
    const int barWidth = (size.width() + 6) / 7;
    for (int i = 0; i < 7; ++i)
        p.fillRect(i * barWidth, 0, barWidth, size.height(), bars[static_cast<size_t>(i)]);
    // A dark square that crosses the picture, so a still frame is noticed.
    const int side = size.height() / 4;
    const int travel = std::max(1, size.width() - side);
    // The square moves 8 pixels per frame and bounces back over a period of 2 * travel. At 640 x
    // 480, side 120 and travel 520; frame 70 gives 560, past travel, so it is drawn at 1040 - 560
    // = 480.
    const int x = static_cast<int>((index * 8) % (2 * travel));
    p.fillRect(x < travel ? x : 2 * travel - x, (size.height() - side) / 2, side, side, QColor(20, 20, 20));
    return image;
}

void SyntheticCamera::run(const FrameHandler& handler, const FailureHandler& onFailure)
{
    pthread_setname_np(pthread_self(), "SyntheticCamera");
    const uint64_t generation = g_plugGeneration.load();
    // At 30 fps this is 33,333,333 ns.
    const auto interval = std::chrono::nanoseconds(1'000'000'000LL / m_fps);
    // The first frame is due at once; wait_until returns immediately for a time already past.
    auto next = std::chrono::steady_clock::now();
    for (int64_t index = 0;; ++index) {
        {
            std::unique_lock lock(m_mutex);
            // With the predicate, the wait answers true only when stop was asked for; a plain
            // timeout draws the next frame.
            if (m_wake.wait_until(lock, next, [this] { return m_stopRequested; }))
                return;
        }
        if (!isPlugged() || g_plugGeneration.load() != generation) {
            {
                std::lock_guard lock(m_mutex);
                // Set before the failure handler runs, so isRunning already answers false inside
                // it.
                m_ended = true;
            }
            if (onFailure)
                base::runGuarded(
                    [&] {
                        onFailure(base::Error{kCameraErrorDomain, static_cast<int>(CameraErrorCode::disconnected),
                                              "The camera was disconnected"});
                    },
                    "SyntheticCamera failure handler");
            return;
        }
        // Stamped with the time it was due, as a driver stamps its capture
        // time: pictures a starved thread hands over late keep their times
        // instead of crowding onto the moment they were handed over.
        const int64_t dueNs = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
        // The frame handler runs on the camera thread without m_mutex held.
        base::runGuarded([&] { handler(CameraFrame{pattern(m_size, index), dueNs}); },
                         "SyntheticCamera frame handler");
        next += interval;
        // A reader a whole picture behind loses the pictures it missed, as a
        // driver's full queue drops them: otherwise a thread slower than the
        // rate hands over pictures due ever longer ago, and a recording that
        // starts meanwhile gets none (each is older than its start).
        if (const auto behind = std::chrono::steady_clock::now() - next; behind >= interval) {
            // With 30 fps and a handler that takes 100 ms over frame 0, next is 33.3 ms ahead,
            // behind is 66.7 ms, missed is 2: frames 1 and 2 are skipped and frame 3, due at about
            // 100 ms, is drawn at once with its square where time puts it.
            const auto missed = behind / interval;
            next += missed * interval;
            index += missed;
        }
    }
}

} // namespace daderuz::platform
