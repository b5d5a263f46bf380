// The cursor kinds named by the mouse event files, the cursor image store and
// the project description: twenty built-in kinds and `custom`, a cursor met
// during a recording and named "c_" followed by a number.
//
// This type belongs to the mouse tracker; the tracker declares
// `MouseTracker::CursorType` as an alias of it, so both names denote one type.
//
// A value is known by its raw value: the kind's name, or the custom name.
// Equality and hashing go by the raw value. Conversion from a raw value never
// fails: a built-in name (case-sensitive) gives its kind, any other text that
// begins with "c_" gives `custom`, anything else gives `other`.
//
// JSON form: the raw value as a single string. Decoding throws a
// nlohmann::json exception only when the value is not a string.
// Plain value; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace daderuz::project {

class CursorType {
public:
    enum class Kind {
        custom,
        arrow,
        iBeam,
        crosshair,
        closedHand,
        openHand,
        pointingHand,
        resizeLeft,
        resizeRight,
        resizeLeftRight,
        resizeUp,
        resizeDown,
        resizeUpDown,
        disappearingItem,
        contextMenu,
        dragLink,
        dragCopy,
        notAllowed,
        touch,
        rodido,
        other,
    };

    // The raw values of the built-in kinds, in declaration order (arrow ... other).
    static constexpr std::array<std::string_view, 20> kBuiltInNames{
        "arrow",         "iBeam",        "crosshair",       "closedHand", "openHand",
        "pointingHand",  "resizeLeft",   "resizeRight",     "resizeLeftRight",
        "resizeUp",      "resizeDown",   "resizeUpDown",    "disappearingItem",
        "contextMenu",   "dragLink",     "dragCopy",        "notAllowed", "touch",
        "rodido",        "other",
    };

    // `other`.
    CursorType();
    // A built-in kind. Kind::custom gives a custom cursor with an empty name;
    // use custom() to name one.
    CursorType(Kind kind); // implicit: a kind reads like the enumeration case it stands for
    static CursorType custom(std::string name);
    static CursorType fromRawValue(std::string_view raw);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isCustom() const { return m_kind == Kind::custom; }
    [[nodiscard]] const std::string& rawValue() const { return m_raw; }

    friend bool operator==(const CursorType& a, const CursorType& b) { return a.m_raw == b.m_raw; }

private:
    CursorType(Kind kind, std::string raw);

    Kind m_kind;
    std::string m_raw;
};

void to_json(nlohmann::ordered_json& j, const CursorType& t);
void from_json(const nlohmann::ordered_json& j, CursorType& t);

} // namespace daderuz::project

template <>
struct std::hash<daderuz::project::CursorType> {
    std::size_t operator()(const daderuz::project::CursorType& t) const noexcept
    {
        return std::hash<std::string>{}(t.rawValue());
    }
};
