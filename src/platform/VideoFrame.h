// A decoded picture in its planes, as the decoder produced it ...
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
}
