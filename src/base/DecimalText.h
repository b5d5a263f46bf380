// A floating-point number as the diagnostic and log lines show it: the
// shortest text that reads back to the same value, always with a fraction
// (60 is written "60.0"; 0.85 stays "0.85"; nan and inf as fmt writes them).
// Stateless; thread-safe.
#pragma once

#include <fmt/format.h>

#include <string>

namespace daderuz::base {

inline std::string decimalText(double v)
{
    std::string s = fmt::format("{}", v);
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

} // namespace daderuz::base
