// 8-bit RGBA or BGRA pictures (full-range sRGB, rows top first) to 4:2:0
// BT.709 limited-range planes of the same size, in one pass over the picture
// with nothing allocated: what FFmpeg's scaler makes of them (its bilinear
// same-size conversion: chroma the mean of two columns over four rows
// weighted 1, 3, 3, 1 around the two rows it stands for, edge rows
// repeated), every sample within one step of it, at a fraction of its cost.
// Even sizes only (a movie's sides are even).
#pragma once

#include <cstdint>

namespace daderuz::platform::ffmpeg {

struct YuvPlanes {
    uint8_t* y = nullptr;
    int yStride = 0;
    uint8_t* cb = nullptr;
    int cbStride = 0;
    uint8_t* cr = nullptr;
    int crStride = 0;
};

// `bgra`: the bytes of a pixel are B, G, R, A (else R, G, B, A); alpha is
// ignored. Rows `firstChromaRow` × 2 … `endChromaRow` × 2 − 1 only, so that
// bands of one picture can be converted on several threads.
void rgbToYuv420(const uint8_t* pixels, int bytesPerRow, bool bgra, int width, int height, const YuvPlanes& out,
                 int firstChromaRow, int endChromaRow);

} // namespace daderuz::platform::ffmpeg
