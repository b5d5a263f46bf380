// The rows of the header's icon menu that lead to the settings window, in
// display order. A row shows the case's raw value as its text, unchanged in
// every interface language (it is not a localisation key), and the icon named
// by iconName. Plain value; thread-safe.
#pragma once

#include "base/RawValue.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace daderuz::project {

enum class MenuType {
    settings,
    about,
};

inline constexpr std::array<MenuType, 2> kAllMenuTypes{MenuType::settings, MenuType::about};

// The row text (UTF-8).
constexpr std::string_view rawValue(MenuType t)
{
    constexpr std::array<std::string_view, 2> texts{"设置", "关于Daderuz"};
    return texts[static_cast<std::size_t>(t)];
}

// The case of a row text; none for any other text (the English words too).
constexpr std::optional<MenuType> menuTypeFromRawValue(std::string_view raw)
{
    return base::caseWithRawValue(kAllMenuTypes, raw);
}

// The row's icon, by symbol name (resources/icons/<name>.svg).
constexpr std::string_view iconName(MenuType t)
{
    return t == MenuType::settings ? "gearshape.fill" : "info.circle.fill";
}

} // namespace daderuz::project
