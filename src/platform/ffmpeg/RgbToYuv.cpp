#include "platform/ffmpeg/RgbToYuv.h"

#pragma GCC optimize("O3")

#include <algorithm>
#include <cstring>

namespace daderuz::platform::ffmpeg {

namespace {

// BT.709 coefficients of full-range R'G'B' (0…255) for limited range: luma
// scaled by 2^16; chroma by 2^16 too, applied to sums of 16 weighted pixels
// (2^4), hence shifts of 16 and 20.
constexpr int fixed(double c) { return int(c * 65536 + (c < 0 ? -0.5 : 0.5)); }
constexpr double kY = 219.0 / 255, kC = 224.0 / 255;
constexpr int kYr = fixed(kY * 0.2126), kYg = fixed(kY * 0.7152), kYb = fixed(kY * 0.0722);
constexpr int kCbR = fixed(kC * -0.2126 / 1.8556), kCbG = fixed(kC * -0.7152 / 1.8556), kCbB = fixed(kC * 0.5);
constexpr int kCrR = fixed(kC * 0.5), kCrG = fixed(kC * -0.7152 / 1.5748), kCrB = fixed(kC * -0.0722 / 1.5748);

// Pixels are read as 32-bit words (little-endian: the first byte lowest),
// which the compiler turns into wide loads, masks and multiplies.
inline uint32_t word(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

template <int R, int B>
[[gnu::always_inline]] inline void convertRows(const uint8_t* pixels, int bytesPerRow, int width, int height, const YuvPlanes& out, int first,
                 int end)
{
    constexpr int kR = 8 * R, kB = 8 * B;
    const auto row = [&](int r) { return pixels + std::ptrdiff_t(std::clamp(r, 0, height - 1)) * bytesPerRow; };
    for (int j = first; j < end; ++j) {
        const uint8_t* a = row(2 * j - 1);
        const uint8_t* b = row(2 * j);
        const uint8_t* c = row(2 * j + 1);
        const uint8_t* d = row(2 * j + 2);
        for (int k = 0; k < 2; ++k) {
            const uint8_t* s = k ? c : b;
            uint8_t* y = out.y + std::ptrdiff_t(2 * j + k) * out.yStride;
            for (int x = 0; x < width; ++x) {
                const uint32_t p = word(s + 4 * x);
                const int r = int((p >> kR) & 0xFF), g = int((p >> 8) & 0xFF), bl = int((p >> kB) & 0xFF);
                y[x] = uint8_t((kYr * r + kYg * g + kYb * bl + (16 << 16) + (1 << 15)) >> 16);
            }
        }
        uint8_t* cb = out.cb + std::ptrdiff_t(j) * out.cbStride;
        uint8_t* cr = out.cr + std::ptrdiff_t(j) * out.crStride;
        for (int i = 0; i < width / 2; ++i) {
            const int o = 8 * i;
            const uint32_t p[8] = {word(a + o), word(a + o + 4), word(b + o), word(b + o + 4),
                                   word(c + o), word(c + o + 4), word(d + o), word(d + o + 4)};
            const auto sum = [&](int shift) {
                const auto v = [&](int n) { return int((p[n] >> shift) & 0xFF); };
                return v(0) + v(1) + 3 * (v(2) + v(3) + v(4) + v(5)) + v(6) + v(7);
            };
            const int r = sum(kR), g = sum(8), bl = sum(kB);
            cb[i] = uint8_t((kCbR * r + kCbG * g + kCbB * bl + (128 << 20) + (1 << 19)) >> 20);
            cr[i] = uint8_t((kCrR * r + kCrG * g + kCrB * bl + (128 << 20) + (1 << 19)) >> 20);
        }
    }
}

} // namespace

// Built once for each of these instruction sets and chosen when the program
// loads: the loops above are written to vectorise, and with 256- or 512-bit
// registers the same samples take a half or a quarter of the time of the
// baseline's 128-bit ones (1080p: about 4 ms a picture → 1 to 1.8 ms).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Not under ThreadSanitizer: the clones' resolver runs while the program is
// being loaded, before the sanitizer's runtime is up, and its instrumented
// code crashes there.
#ifndef __SANITIZE_THREAD__
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
#endif
void rgbToYuv420(const uint8_t* pixels, int bytesPerRow, bool bgra, int width, int height, const YuvPlanes& out,
                 int firstChromaRow, int endChromaRow)
{
    if (bgra)
        convertRows<2, 0>(pixels, bytesPerRow, width, height, out, firstChromaRow, endChromaRow);
    else
        convertRows<0, 2>(pixels, bytesPerRow, width, height, out, firstChromaRow, endChromaRow);
}

} // namespace daderuz::platform::ffmpeg
