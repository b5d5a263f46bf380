// A list of callbacks told of one kind of event, in the order they were added.
//
// Callbacks may add or remove callbacks (of this list or another) while being
// told; notify() goes over a snapshot, and a callback removed during a
// notification is not called by it. Ids are unique in the process, so one id
// can be looked for in several lists (Published removes an observer that way).
//
// Main thread only (the id counter alone is thread-safe).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace daderuz::base {

using ObserverId = uint64_t;

inline ObserverId nextObserverId()
{
    static std::atomic<ObserverId> last{0};
    return ++last;
}

template <class... Args>
class ObserverList {
public:
    using Callback = std::function<void(const Args&...)>;

    ObserverId add(Callback fn)
    {
        const ObserverId id = nextObserverId();
        m_entries.push_back(std::make_shared<Entry>(Entry{id, std::move(fn)}));
        return id;
    }

    // False when no callback has this id.
    bool remove(ObserverId id)
    {
        return std::erase_if(m_entries, [id](const auto& e) {
                   if (e->id != id)
                       return false;
                   e->removed = true;
                   return true;
               }) > 0;
    }

    void notify(const Args&... args) const
    {
        if (m_entries.empty())
            return;
        const auto snapshot = m_entries;
        for (const auto& e : snapshot)
            if (!e->removed)
                e->fn(args...);
    }

    [[nodiscard]] bool empty() const { return m_entries.empty(); }

private:
    struct Entry {
        ObserverId id;
        Callback fn;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace daderuz::base
