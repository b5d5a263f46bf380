// The interface language the user chose: follow the system, English,
// Simplified Chinese or Traditional Chinese. Stored by raw value under the
// settings key "app_language"; the raw value is also the language's identity
// and the name of its locale ("en", "zh-Hans", "zh-Hant").
#pragma once

#include "base/RawValue.h"

#include <array>
#include <optional>
#include <string_view>

namespace daderuz::project {

enum class AppLanguage {
    system,
    english,
    chinese,
    traditionalChinese,
};

// Every case, in declaration order (the order the settings window lists them).
inline constexpr std::array<AppLanguage, 4> kAllAppLanguages{
    AppLanguage::system,
    AppLanguage::english,
    AppLanguage::chinese,
    AppLanguage::traditionalChinese,
};

constexpr std::string_view rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::system:
        return "system";
    case AppLanguage::english:
        return "en";
    case AppLanguage::chinese:
        return "zh-Hans";
    case AppLanguage::traditionalChinese:
        return "zh-Hant";
    }
    return "system";
}

// The language of a raw value, matched exactly (case-sensitive); none for
// any other text.
constexpr std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw)
{
    return base::caseWithRawValue(kAllAppLanguages, raw);
}

} // namespace daderuz::project
