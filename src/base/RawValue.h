// Conversion from a raw value to an enumeration case, for enumerations that
// list their cases in an array and give each a `rawValue` (found by
// argument-dependent lookup). Exact comparison: case-sensitive for text.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace daderuz::base {

// The case of `all` whose raw value equals `raw`; none when no case has it.
template <class E, std::size_t N, class Raw>
constexpr std::optional<E> caseWithRawValue(const std::array<E, N>& all, const Raw& raw)
{
    for (E e : all)
        if (rawValue(e) == raw)
            return e;
    return std::nullopt;
}

} // namespace daderuz::base
