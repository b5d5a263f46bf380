// A decoded picture in its planes, as the decoder produced it, for the
// renderer's video textures: 8-bit Y'CbCr 4:2:0, either three planes
// (yuv420p) or luma plus interleaved chroma (nv12), with the colour matrix and
// range the movie is tagged with, so conversion to RGB happens on the GPU.
// Plain value: `owner` keeps the planes alive as long as any copy exists.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace daderuz::platform {

enum class PixelLayout { yuv420p, nv12 };
enum class ColorMatrix { bt709, bt601 };
enum class ColorRange { limited, full };

struct VideoFrame {
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::yuv420p;
    ColorMatrix matrix = ColorMatrix::bt709;
    ColorRange range = ColorRange::limited;
    std::array<const uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
    double timeSec = 0;
    std::shared_ptr<const void> owner; // keeps the planes alive (the decoder's frame)
};

} // namespace daderuz::platform
