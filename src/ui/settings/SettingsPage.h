// The settings window's pages in sidebar order, with their title keys and
// symbols.
#pragma once

#include <QString>

#include <array>

namespace daderuz::ui {

enum class SettingsPage { profile, recording, shortcuts, editor, about };

inline constexpr std::array<SettingsPage, 5> kAllSettingsPages{SettingsPage::profile, SettingsPage::recording,
                                                               SettingsPage::shortcuts, SettingsPage::editor,
                                                               SettingsPage::about};

// The localisation key of the page's title.
[[nodiscard]] const char* titleKey(SettingsPage page);
// The page's title in the interface language.
[[nodiscard]] QString title(SettingsPage page);
// The name of the page's symbol.
[[nodiscard]] const char* icon(SettingsPage page);

} // namespace daderuz::ui
