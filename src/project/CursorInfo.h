// The description of one recorded cursor for the editor, and the
// fingerprint that recognises a cursor by its image. The mouse tracker
// declares them as `MouseTracker::CursorIdentifier` and
// `MouseTracker::CursorInfo`; they live here because the cursor image store
// of the project reads and writes them.
//
// CursorIdentifier: the hot spot as the window system reports it, the byte
// count of the image's canonical form and the digest sum of those bytes
// (0 to 4080). Equality and hash cover all four numbers.
// CursorInfo: type, hot spot and size in pixels of the recorded picture, and
// the fingerprint.
//
// JSON forms (keys sorted): CursorIdentifier {"dataLength", "fullDataHash",
// "hotSpot": [x, y]}; CursorInfo {"hotSpot": [x, y], "identifier",
// "size": [w, h], "type"}. Decoding needs "hotSpot" and "size" arrays of at
// least two numbers (the first two count) and throws nlohmann::json or
// base::json::DecodeError exceptions on anything else.
// Plain values; thread-safe.
#pragma once

#include "base/Point.h"
#include "project/CursorType.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace daderuz::project {

struct CursorIdentifier {
    base::Point hotSpot;
    std::int64_t dataLength = 0;
    std::int64_t fullDataHash = 0;

    friend bool operator==(const CursorIdentifier&, const CursorIdentifier&) = default;
};

struct CursorInfo {
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    CursorType type;
    base::Point hotSpot;
    Size size;
    CursorIdentifier identifier;

    friend bool operator==(const CursorInfo&, const CursorInfo&) = default;
};

void to_json(nlohmann::ordered_json& j, const CursorIdentifier& id);
void from_json(const nlohmann::ordered_json& j, CursorIdentifier& id);
void to_json(nlohmann::ordered_json& j, const CursorInfo& info);
void from_json(const nlohmann::ordered_json& j, CursorInfo& info);

} // namespace daderuz::project

template <>
struct std::hash<daderuz::project::CursorIdentifier> {
    std::size_t operator()(const daderuz::project::CursorIdentifier& id) const noexcept
    {
        std::size_t h = std::hash<double>{}(id.hotSpot.x);
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<double>{}(id.hotSpot.y));
        mix(std::hash<std::int64_t>{}(id.dataLength));
        mix(std::hash<std::int64_t>{}(id.fullDataHash));
        return h;
    }
};
