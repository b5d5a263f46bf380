/*
 * Each call looks the name up in a vector kept in insertion order and forwards to the stored
 * closures of the matching entry. Lookup is layered: find returns a pointer, existing adds the
 * unknown-name error, and typed adds the exact type check.
 */
#include "base/PropertyRegistry.h"

#include <algorithm>

namespace daderuz::base {

std::vector<std::string> PropertyRegistry::names() const
{
    std::vector<std::string> out;
    // One name per entry, so the push_back loop never reallocates.
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.push_back(e.name);
    return out;
}

Result<ObserverId> PropertyRegistry::onWillChange(std::string_view name, std::function<void()> fn)
{
    auto entry = existing(name);
    // Rebuilds the unexpected so the same Error passes on as a Result of ObserverId.
    if (!entry)
        return std::unexpected(entry.error());
    return (*entry)->onWillChange(std::move(fn));
}

Result<ObserverId> PropertyRegistry::onChange(std::string_view name, std::function<void()> fn)
{
    auto entry = existing(name);
    if (!entry)
        return std::unexpected(entry.error());
    return (*entry)->onChange(std::move(fn));
}

void PropertyRegistry::removeObserver(std::string_view name, ObserverId id)
{
    // An unknown name is ignored, the same way the property ignores an unknown id.
    if (const Entry* e = find(name))
        e->removeObserver(id);
}

const PropertyRegistry::Entry* PropertyRegistry::find(std::string_view name) const
{
    // Linear search with Entry::name as projection, comparing the stored string to the view; add
    // never stores a name twice, so at most one entry matches.
    const auto it = std::ranges::find(m_entries, name, &Entry::name);
    return it == m_entries.end() ? nullptr : &*it;
}

Result<const PropertyRegistry::Entry*> PropertyRegistry::existing(std::string_view name) const
{
    if (const Entry* e = find(name))
        return e;
    return fail(kDomain, static_cast<int>(ErrorCode::unknownProperty),
                "No property named \"" + std::string(name) + "\"");
}

Result<const PropertyRegistry::Entry*> PropertyRegistry::typed(std::string_view name, const std::type_info& type) const
{
    auto entry = existing(name);
    // An unknown name skips the type test and returns existing's error unchanged.
    if (entry && (*entry)->type != std::type_index(type))
        return fail(kDomain, static_cast<int>(ErrorCode::wrongType),
                    "The property \"" + std::string(name) + "\" has another type");
    return entry;
}

} // namespace daderuz::base
