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
// Watching is no change: observers may be added through a const reference,
// so a view that may only read a value can still follow it.
//
// Main thread only.
#pragma once

#include "base/ObserverList.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace daderuz::base {

template <class T>
struct PublishedEqual {
    bool operator()(const T& a, const T& b) const { return a == b; }
};

template <class T, class Equal = PublishedEqual<T>>
class Published {
public:
    using ObserverId = base::ObserverId;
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
        m_willChange.notify();
        const T old = std::exchange(m_value, std::move(value));
        if (!Equal{}(old, m_value)) {
            const T current = m_value; // an action may set the property again
            m_changed.notify(old, current);
        }
    }

    ObserverId onWillChange(WillChange observer) const { return m_willChange.add(std::move(observer)); }

    // `action` takes (old, new) or nothing.
    template <class F>
    ObserverId onChange(F action) const
    {
        if constexpr (std::is_invocable_v<F&, const T&, const T&>)
            return m_changed.add(ChangeAction(std::move(action)));
        else
            return m_changed.add(ChangeAction([a = std::move(action)](const T&, const T&) mutable { a(); }));
    }

    void removeObserver(ObserverId id) const
    {
        if (!m_willChange.remove(id))
            m_changed.remove(id);
    }

private:
    T m_value{};
    mutable ObserverList<> m_willChange;
    mutable ObserverList<T, T> m_changed;
};

} // namespace daderuz::base
