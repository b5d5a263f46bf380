#include "account/StandardOutput.h"

#include "base/ControlCharacters.h"

#include <cstdio>
#include <string>

namespace daderuz::account {

void writeLine(std::string_view line)
{
    // The line often carries the service's own text ("msg").
    std::string text = base::escapeControlCharacters(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace daderuz::account
