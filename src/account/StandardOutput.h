// The account flows' failure lines, which go to standard output and not to
// the log. Callers never pass a token or a phone number. Control characters
// in the line are written escaped.
//
// Thread-safe (one write per line).
#pragma once

#include <string_view>

namespace daderuz::account {

void writeLine(std::string_view line);

} // namespace daderuz::account
