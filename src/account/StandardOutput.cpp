#include "account/StandardOutput.h"

#include <cstdio>
#include <string>

namespace daderuz::account {

void writeLine(std::string_view line)
{
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace daderuz::account
