// Text that came from outside (a server's reply, a file's contents) made safe
// for a log line or a terminal: control characters would otherwise act there
// (an escape sequence clears the terminal or sets its title, a CR or LF
// starts what looks like a log line of our own).
//
// Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace daderuz::base {

// The text with every C0 control character, DEL and C1 control character
// (U+0080 to U+009F, which some terminals obey as well) written as an escape:
// "\n", "\r", "\t", else "\xHH" (C0, DEL) or "\u00HH" (C1). Backslashes and
// every other character, malformed UTF-8 included, stay as they are.
[[nodiscard]] std::string escapeControlCharacters(std::string_view text);

} // namespace daderuz::base
