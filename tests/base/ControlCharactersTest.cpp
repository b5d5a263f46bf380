#include "base/ControlCharacters.h"

#include <gtest/gtest.h>

using daderuz::base::escapeControlCharacters;

TEST(ControlCharacters, AreEscapedAndEverythingElseKept)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, 中文, \\ and \"quotes\"", "plain text, 中文, \\ and \"quotes\""},
        {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"a\r\n[2025-01-01 00:00:00.000] [INFO] forged", "a\\r\\n[2025-01-01 00:00:00.000] [INFO] forged"},
        {"tab\tdel\x7f nul", "tab\\tdel\\x7f nul"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"c1 \xc2\x9b" "2J and \xc2\x85 next line, \xc2\xa0 kept", "c1 \\u009b2J and \\u0085 next line, \xc2\xa0 kept"},
        {"cut \xc2", "cut \xc2"},
        {"\xff\xfe malformed", "\xff\xfe malformed"},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(escapeControlCharacters(text), escaped) << text;
}
