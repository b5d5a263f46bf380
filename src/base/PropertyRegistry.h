// Named access to an object's published properties, for code that binds to
// them by name without knowing the object's class: the editor's panels and
// timeline, and the writer of the project description (which sits below the
// scene and cannot see it).
//
// The owner adds each Published member once, under its name; the registry
// keeps a reference to it, so the owner must outlive the registry (owners keep
// theirs as a member). Reading and writing are typed: the type asked for must
// be the property's value type exactly. A write is the property's ordinary
// set(): will-change observers first, then its change actions when the value
// differs.
//
// Failures are values: an unknown name or another type gives an Error in the
// domain "PropertyRegistry" and changes nothing.
//
// Main thread only, like the properties it reaches.
#pragma once

#include "base/Published.h"
#include "base/Result.h"

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace daderuz::base {

class PropertyRegistry {
public:
    static constexpr const char* kDomain = "PropertyRegistry";
    enum class ErrorCode : int { unknownProperty = 1, wrongType = 2 };

    PropertyRegistry() = default;
    PropertyRegistry(const PropertyRegistry&) = delete;
    PropertyRegistry& operator=(const PropertyRegistry&) = delete;

    // Adds `property` under `name`; a name added twice keeps the first.
    template <class T, class Equal>
    void add(std::string name, Published<T, Equal>& property)
    {
        if (find(name))
            return;
        auto* p = &property;
        m_entries.push_back(Entry{
            .name = std::move(name),
            .type = std::type_index(typeid(T)),
            .value = [p] { return static_cast<const void*>(&p->get()); },
            .assign = [p](void* v) { p->set(std::move(*static_cast<T*>(v))); },
            .onWillChange = [p](std::function<void()> fn) { return p->onWillChange(std::move(fn)); },
            .onChange = [p](std::function<void()> fn) { return p->onChange(std::move(fn)); },
            .removeObserver = [p](ObserverId id) { p->removeObserver(id); },
        });
    }

    [[nodiscard]] bool contains(std::string_view name) const { return find(name) != nullptr; }

    // The names in the order they were added.
    [[nodiscard]] std::vector<std::string> names() const;

    template <class T>
    [[nodiscard]] Result<T> get(std::string_view name) const
    {
        auto entry = typed(name, typeid(T));
        if (!entry)
            return std::unexpected(entry.error());
        return *static_cast<const T*>((*entry)->value());
    }

    // The type is spelt out (set<float>("cameraHeightRatio", 0.5f)), so a
    // literal of a near type is not taken for another property's type.
    template <class T>
    VoidResult set(std::string_view name, std::type_identity_t<T> value)
    {
        auto entry = typed(name, typeid(T));
        if (!entry)
            return std::unexpected(entry.error());
        (*entry)->assign(&value);
        return {};
    }

    // `fn` runs before every assignment of the property.
    Result<ObserverId> onWillChange(std::string_view name, std::function<void()> fn);
    // `fn` runs after an assignment that changed the property's value.
    Result<ObserverId> onChange(std::string_view name, std::function<void()> fn);
    void removeObserver(std::string_view name, ObserverId id);

private:
    struct Entry {
        std::string name;
        std::type_index type;
        std::function<const void*()> value;
        std::function<void(void*)> assign;
        std::function<ObserverId(std::function<void()>)> onWillChange;
        std::function<ObserverId(std::function<void()>)> onChange;
        std::function<void(ObserverId)> removeObserver;
    };

    [[nodiscard]] const Entry* find(std::string_view name) const;
    [[nodiscard]] Result<const Entry*> existing(std::string_view name) const;
    [[nodiscard]] Result<const Entry*> typed(std::string_view name, const std::type_info& type) const;

    std::vector<Entry> m_entries;
};

} // namespace daderuz::base
