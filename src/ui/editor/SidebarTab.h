// The four tabs of the editor's sidebar, top to bottom: background, cursor,
// camera, audio. Each has a raw value (also the localisation key of its
// tooltip) and a symbol for its button. Plain value; thread-safe.
#pragma once

#include "base/RawValue.h"

#include <array>
#include <optional>
#include <string_view>

namespace daderuz::ui {

enum class SidebarTab {
    background,
    cursor,
    camera,
    audio,
};

inline constexpr std::array<SidebarTab, 4> kAllSidebarTabs{SidebarTab::background, SidebarTab::cursor,
                                                           SidebarTab::camera, SidebarTab::audio};

constexpr std::string_view rawValue(SidebarTab tab)
{
    constexpr std::array<std::string_view, 4> names{"background", "cursor", "camera", "audio"};
    return names[static_cast<std::size_t>(tab)];
}

// Exact, case-sensitive match of a raw value; none for any other text.
constexpr std::optional<SidebarTab> sidebarTabFromRawValue(std::string_view raw)
{
    return base::caseWithRawValue(kAllSidebarTabs, raw);
}

// The symbol drawn on the tab's button (ui/common/SymbolImage).
constexpr const char* symbolName(SidebarTab tab)
{
    constexpr std::array<const char*, 4> symbols{"square.fill", "cursorarrow", "camera.fill", "speaker.wave.2.fill"};
    return symbols[static_cast<std::size_t>(tab)];
}

} // namespace daderuz::ui
