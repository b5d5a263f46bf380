#include "scene/ShadowBlur.h"

#include "scene/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace daderuz::scene {

namespace {

constexpr int kPasses = 3;

// One box of radius r along a row, zero beyond both ends.
void boxRow(const float* in, float* out, int width, int r)
{
    const float scale = 1.0F / static_cast<float>(2 * r + 1);
    float sum = 0;
    for (int x = 0; x <= std::min(r, width - 1); ++x)
        sum += in[x];
    for (int x = 0; x < width; ++x) {
        out[x] = sum * scale;
        if (x + r + 1 < width)
            sum += in[x + r + 1];
        if (x - r >= 0)
            sum -= in[x - r];
    }
}

// One box of radius r down the columns [c0, c1): the rows are walked in
// order with one running sum per column, so memory is read row by row.
void boxColumns(const float* in, float* out, int width, int height, int r, int c0, int c1)
{
    const float scale = 1.0F / static_cast<float>(2 * r + 1);
    const auto w = static_cast<std::size_t>(width);
    std::vector<float> sums(static_cast<std::size_t>(c1 - c0), 0.0F);
    for (int y = 0; y <= std::min(r, height - 1); ++y) {
        const float* row = in + static_cast<std::size_t>(y) * w;
        for (int c = c0; c < c1; ++c)
            sums[static_cast<std::size_t>(c - c0)] += row[c];
    }
    for (int y = 0; y < height; ++y) {
        float* dst = out + static_cast<std::size_t>(y) * w;
        for (int c = c0; c < c1; ++c)
            dst[c] = sums[static_cast<std::size_t>(c - c0)] * scale;
        if (y + r + 1 < height) {
            const float* add = in + static_cast<std::size_t>(y + r + 1) * w;
            for (int c = c0; c < c1; ++c)
                sums[static_cast<std::size_t>(c - c0)] += add[c];
        }
        if (y - r >= 0) {
            const float* sub = in + static_cast<std::size_t>(y - r) * w;
            for (int c = c0; c < c1; ++c)
                sums[static_cast<std::size_t>(c - c0)] -= sub[c];
        }
    }
}

} // namespace

std::array<int, 3> ShadowBlur::boxRadii(double sigma)
{
    std::array<int, 3> radii{0, 0, 0};
    if (!(sigma > 0) || !std::isfinite(sigma))
        return radii;
    // Widths wl and wl + 2 (both odd), m boxes of the smaller one, so that
    // the sum of the boxes' variances (w^2 - 1) / 12 is closest to sigma^2.
    const double n = kPasses;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    wl = std::max(wl, 1);
    const double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    const int m = std::clamp(static_cast<int>(std::lround(mIdeal)), 0, kPasses);
    for (int i = 0; i < kPasses; ++i)
        radii[static_cast<std::size_t>(i)] = ((i < m ? wl : wl + 2) - 1) / 2;
    return radii;
}

int ShadowBlur::reach(double sigma)
{
    const auto r = boxRadii(sigma);
    return r[0] + r[1] + r[2];
}

void ShadowBlur::blur(std::vector<float>& plane, int width, int height, double sigma)
{
    if (width <= 0 || height <= 0 || plane.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return;
    const auto radii = boxRadii(sigma);
    if (radii[0] + radii[1] + radii[2] == 0)
        return;
    const auto w = static_cast<std::size_t>(width);

    // Rows: the three passes run on one row at a time while it is in cache.
    // Shares of at least 64k pixels: a small plane is quicker on one thread.
    constexpr int kMinPixelsPerShare = 65536;
    parallelRows(height, kMinPixelsPerShare / width + 1, [&](int begin, int end) {
        std::vector<float> a(w), b(w);
        for (int y = begin; y < end; ++y) {
            float* row = plane.data() + static_cast<std::size_t>(y) * w;
            boxRow(row, a.data(), width, radii[0]);
            boxRow(a.data(), b.data(), width, radii[1]);
            boxRow(b.data(), row, width, radii[2]);
        }
    });

    // Columns: ping-pong through a second plane, split into column strips.
    std::vector<float> other(plane.size());
    parallelRows(width, std::max(64, kMinPixelsPerShare / height + 1), [&](int c0, int c1) {
        boxColumns(plane.data(), other.data(), width, height, radii[0], c0, c1);
        boxColumns(other.data(), plane.data(), width, height, radii[1], c0, c1);
        boxColumns(plane.data(), other.data(), width, height, radii[2], c0, c1);
    });
    plane.swap(other);
}

} // namespace daderuz::scene
