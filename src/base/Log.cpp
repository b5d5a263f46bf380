// Temporary stand-in until the logging backend lands: writes to stderr.
#include "base/Log.h"

#include <cstdio>

namespace daderuz::base::log {

bool passes(int flag) { return (flag & 7) != 0 || (flag & ~31) != 0 || flag == 0; }

void write(int flag, const ProjectLogSink*, const char*, const char*, int, std::string_view text)
{
    std::fprintf(stderr, "[%d] %.*s\n", flag, static_cast<int>(text.size()), text.data());
}

void flush() {}

} // namespace daderuz::base::log
