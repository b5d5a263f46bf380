// A published property: a value whose assignments are announced.
//
// set(v) first tells the will-change observers, always, also when `v`
// equals the current value; then stores `v`; then, only when the value
// differs from the previous one, runs the change actions. "Differs" is
// `!Equal{}(old, new)`; the default compares with ==, so for floating types
// NaN over NaN counts as a change every time while 0.0 over -0.0 does not.
// Pass another Equal to change the rule.
//
// Observers run in the order added and may add or remove observers or set
// the property again; one removed during a notification is not called by it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace daderuz::base {

template <class T>
struct PublishedEqual {
    bool operator()(const T& a, const T& b) const { return a == b; }
};

template <class T, class Equal = PublishedEqual<T>>
class Published {
public:
    using ObserverId = uint64_t;
    using WillChange = std::function<void()>;
    using ChangeAction = std::function<void(const T& oldValue, const T& newValue)>;

    Published() = default;
    explicit Published(T initial) : m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    [[nodiscard]] const T& get() const { return m_value; }
    operator const T&() const { return m_value; }

    void set(T value)
    {
        notify(m_willChange);
        const T old = std::exchange(m_value, std::move(value));
        if (!Equal{}(old, m_value)) {
            const T current = m_value; // an action may set the property again
            notify(m_changed, old, current);
        }
    }

    ObserverId onWillChange(WillChange observer) { return add(m_willChange, std::move(observer)); }

    // `action` takes (old, new) or nothing.
    template <class F>
    ObserverId onChange(F action)
    {
        if constexpr (std::is_invocable_v<F&, const T&, const T&>)
            return add(m_changed, ChangeAction(std::move(action)));
        else
            return add(m_changed, ChangeAction([a = std::move(action)](const T&, const T&) mutable { a(); }));
    }

    void removeObserver(ObserverId id)
    {
        erase(m_willChange, id);
        erase(m_changed, id);
    }

private:
    template <class Fn>
    struct Entry {
        ObserverId id;
        Fn fn;
        bool removed = false;
    };
    template <class Fn>
    using List = std::vector<std::shared_ptr<Entry<Fn>>>;

    template <class Fn>
    ObserverId add(List<Fn>& list, Fn fn)
    {
        list.push_back(std::make_shared<Entry<Fn>>(Entry<Fn>{++m_lastId, std::move(fn)}));
        return m_lastId;
    }

    template <class Fn>
    static void erase(List<Fn>& list, ObserverId id)
    {
        std::erase_if(list, [id](const auto& e) {
            if (e->id != id)
                return false;
            e->removed = true;
            return true;
        });
    }

    // Iterates a copy: observers may change the list while being called.
    template <class Fn, class... Args>
    static void notify(const List<Fn>& list, const Args&... args)
    {
        if (list.empty())
            return;
        const List<Fn> snapshot = list;
        for (const auto& e : snapshot)
            if (!e->removed)
                e->fn(args...);
    }

    T m_value{};
    List<WillChange> m_willChange;
    List<ChangeAction> m_changed;
    ObserverId m_lastId = 0;
};

} // namespace daderuz::base
