// A movie whose every frame tells its own number: the luma of frame n is
// 6 (n mod 40) above its lowest quarter and 6 (n div 40) in it (encoded losslessly, 10 frames per second, a key frame each second and
// reordered frames in between), so a picture read back says which frame it is.
#pragma once

#include "platform/VideoFrame.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace daderuz::test {

inline constexpr double kNumberedFps = 10;

inline bool makeNumberedMovie(const std::filesystem::path& file, double seconds, int width = 64, int height = 48)
{
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=black:s=" +
                                std::to_string(width) + "x" + std::to_string(height) + ":r=10:d=" +
                                std::to_string(seconds) +
                                " -vf \"geq=lum='if(gt(Y,H*3/4),floor(N/40)*6,mod(N,40)*6)':cb=128:cr=128\" -c:v libx264 -qp 0 -g 10 -bf 2 "
                                "-pix_fmt yuv420p '" + file.string() + "'";
    return run(command) == 0;
}

// The number of the frame a picture shows.
inline int frameNumber(const platform::VideoFrame& frame)
{
    const auto luma = [&](int y) { return frame.planes[0][frame.strides[0] * y + frame.width / 2] / 6.0; };
    return static_cast<int>(std::lround(luma(frame.height / 2)) + 40 * std::lround(luma(frame.height * 7 / 8)));
}

} // namespace daderuz::test
