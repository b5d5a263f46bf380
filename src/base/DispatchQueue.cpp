#include "base/DispatchQueue.h"

#include "base/Log.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>

namespace daderuz::base {

void runGuarded(const std::function<void()>& task, std::string_view where)
{
    (void)runGuarded(task, where, {});
}

bool runGuarded(const std::function<void()>& task, std::string_view where,
                const std::function<void(const std::string& what)>& onFailure)
{
    std::string what;
    try {
        task();
        return true;
    } catch (const std::exception& e) {
        LOGE("Exception escaping {}: {}", where, e.what());
        what = e.what();
    } catch (...) {
        LOGE("Unknown exception escaping {}", where);
        what = "unknown exception";
    }
    if (onFailure) {
        try {
            onFailure(what);
        } catch (...) {
            LOGE("The failure handler of {} threw as well", where);
        }
    }
    return false;
}

struct DispatchQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks; // guarded by mutex
    bool stopping = false;  // guarded by mutex
};

namespace {

std::string threadName(const std::string& label)
{
    constexpr size_t kMax = 15;
    if (label.size() <= kMax)
        return label;
    const size_t dot = label.rfind('.');
    std::string tail = dot == std::string::npos ? std::string() : label.substr(dot + 1);
    return (tail.empty() ? label : tail).substr(0, kMax);
}

} // namespace

void DispatchQueue::runLoop(const std::shared_ptr<State>& state, const std::string& label)
{
    ::pthread_setname_np(::pthread_self(), threadName(label).c_str());
    const std::string where = "a task of queue " + label;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty())
                return; // stopping, and everything queued has run
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        runGuarded(task, where);
    }
}

DispatchQueue::DispatchQueue(std::string label)
    : m_label(std::move(label)), m_state(std::make_shared<State>())
{
    m_thread = std::thread([state = m_state, label = m_label] { runLoop(state, label); });
    m_threadId = m_thread.get_id();
}

DispatchQueue::~DispatchQueue()
{
    stop();
    std::lock_guard lock(m_joinMutex);
    if (m_thread.joinable()) {
        // Only reached when a task destroys its own queue: joining would wait
        // for ourselves. The thread holds its own share of the state and ends
        // once this task returns.
        LOGE("Queue {} destroyed from its own thread; its thread is left to finish alone", m_label);
        m_thread.detach();
    }
}

bool DispatchQueue::async(Task task)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopping) {
        LOGW("Queue {} is stopped; task dropped", m_label);
        return false;
    }
    m_state->tasks.push_back(std::move(task));
    // Woken under the lock: once it is released the task may run and even
    // destroy this queue, so nothing here may be touched afterwards.
    m_state->wake.notify_one();
    return true;
}

bool DispatchQueue::sync(const Task& task)
{
    if (isCurrent()) {
        runGuarded(task, "a task of queue " + m_label);
        return true;
    }
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    const bool queued = async([&] {
        runGuarded(task, "a task of queue " + m_label);
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_one();
    });
    if (!queued)
        return false;
    // A queued task always runs: stop() drains the queue before the thread ends.
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
    return true;
}

void DispatchQueue::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    if (isCurrent())
        return;
    std::lock_guard lock(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace daderuz::base
