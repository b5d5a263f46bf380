// A named serial queue: tasks run one at a time, in the order queued, on one
// thread the queue owns.
//
// The thread carries the queue's label as its name (the kernel keeps 15
// characters: a longer label keeps the part after its last '.', cut to 15).
// An exception escaping a task is logged and the queue goes on. `stop()`
// (also run by the destructor) lets the tasks already queued finish, then
// joins the thread; afterwards nothing more is accepted. Nothing is detached,
// except in one case that would otherwise abort the process: the queue
// destroyed from a task of its own (logged).
//
// Thread-safe: every method may be called from any thread, including from
// the queue's own tasks.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace daderuz::base {

// Runs `task`, turning any exception it throws into an error log line naming
// `where`. For thread entries and event-loop callbacks.
void runGuarded(const std::function<void()>& task, std::string_view where);
// The same, and then `onFailure` with the exception's text, so that the
// thread's owner learns of it (a failed recording, never a crash). True when
// the task ended normally.
bool runGuarded(const std::function<void()>& task, std::string_view where,
                const std::function<void(const std::string& what)>& onFailure);

class DispatchQueue {
public:
    using Task = std::function<void()>;

    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    [[nodiscard]] const std::string& label() const { return m_label; }

    // Queues `task` and returns at once. False (task dropped) after stop().
    bool async(Task task);

    // Runs `task` on the queue and waits for it. Called from the queue's own
    // thread, it runs inline instead of waiting for itself. False (task not
    // run) after stop().
    bool sync(const Task& task);

    // Finishes the queued tasks and joins the thread. Idempotent. Called from
    // a task of this queue it only stops accepting; the join happens later.
    void stop();

    // True on the queue's own thread.
    [[nodiscard]] bool isCurrent() const { return std::this_thread::get_id() == m_threadId; }

private:
    struct State;
    static void runLoop(const std::shared_ptr<State>& state, const std::string& label);

    std::string m_label;
    std::shared_ptr<State> m_state; // shared with the thread, so it outlives a detached thread
    std::thread m_thread;
    std::thread::id m_threadId;
    std::mutex m_joinMutex;
};

} // namespace daderuz::base
