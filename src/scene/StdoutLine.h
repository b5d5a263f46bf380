// Short diagnostic lines on standard output, apart from any log (the scene's
// "refreshMetalView", "mouseNode is nil", ...): no part of any file format.
// Any thread; each line is flushed at once.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace daderuz::scene {

template <class... Args>
void printLine(fmt::format_string<Args...> format, Args&&... args)
{
    fmt::print(format, std::forward<Args>(args)...);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace daderuz::scene
