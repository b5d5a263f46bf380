// The nine places of the camera overlay, stored by name in the project
// description and chosen in the camera panel.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace daderuz::project {

struct CameraPosition {
    enum class Position {
        topLeft,
        topCenter,
        topRight,
        middleLeft,
        middleCenter,
        middleRight,
        bottomLeft,
        bottomCenter,
        bottomRight,
    };

    static constexpr std::array<Position, 9> allCases{
        Position::topLeft,    Position::topCenter,    Position::topRight,
        Position::middleLeft, Position::middleCenter, Position::middleRight,
        Position::bottomLeft, Position::bottomCenter, Position::bottomRight,
    };

    // The raw value: the case name.
    static constexpr std::string_view rawValue(Position p)
    {
        constexpr std::array<std::string_view, 9> names{
            "topLeft",    "topCenter",    "topRight",    "middleLeft", "middleCenter",
            "middleRight", "bottomLeft", "bottomCenter", "bottomRight",
        };
        return names[static_cast<size_t>(p)];
    }

    // The position of a raw value; none for a name outside the nine.
    static constexpr std::optional<Position> fromRawValue(std::string_view raw)
    {
        for (Position p : allCases)
            if (rawValue(p) == raw)
                return p;
        return std::nullopt;
    }
};

} // namespace daderuz::project
