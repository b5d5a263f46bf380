// The background picture of a 3456 x 2234 recording (1671 x 1080 pixels).
//
// BM_RepaintWallpaper/<elevation x 10>: a repaint with the wallpaper already
// painted, as while the user drags the elevation, corner or scale slider.
// Goal: at most 30 ms at elevation 1.0 on all cores. The elevation 1.0 time
// against the 0.1 time (blur sigma 86.4 against 28.1 pixels): at most 1.5,
// the blur's cost does not grow with its radius.
//
// BM_FirstPaintWallpaper: a new renderer with no wallpaper decoded yet
// (decode, crop and scale of the 3840 x 2160 WebP, then the repaint's work).
// The repaint against it shows what the caches save.
//
// BM_FirstPaintGradient: a new renderer painting the default gradient.
//
// bench/background runs this on two cores and on all of them and prints the
// medians and ratios. Measured on the 8-core development machine while it was
// shared (load about 20): repaint at elevation 1.0 8-13 ms on two cores and
// 9-11 ms on all; elevation 1.0 / 0.1 0.97-1.07; repaint / first paint
// 0.12-0.20 (the first paint, 61-87 ms, is mostly the WebP decoding).
#include "scene/BackgroundPresets.h"
#include "scene/DynamicBackgroundRenderer.h"
#include "scene/WallpaperCache.h"

#include <benchmark/benchmark.h>

#include <optional>

using daderuz::project::BackgroundType;
using daderuz::scene::DynamicBackgroundRenderer;
using daderuz::scene::WallpaperCache;

namespace {

constexpr double kCornerRadius = 20;
constexpr double kScale = 0.8;
const QSizeF kRecording(3456, 2234);

void BM_RepaintWallpaper(benchmark::State& state)
{
    const double elevation = static_cast<double>(state.range(0)) / 10.0;
    DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, kRecording);
    (void)renderer.render(elevation, kCornerRadius, kScale);
    for (auto _ : state) {
        QImage picture = renderer.render(elevation, kCornerRadius, kScale);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_RepaintWallpaper)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstPaintWallpaper(benchmark::State& state)
{
    for (auto _ : state) {
        WallpaperCache::shared().clear();
        DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, kRecording);
        QImage picture = renderer.render(1.0, kCornerRadius, kScale);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_FirstPaintWallpaper)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstPaintGradient(benchmark::State& state)
{
    for (auto _ : state) {
        DynamicBackgroundRenderer renderer(std::nullopt, 0, kRecording);
        renderer.backgroundType = BackgroundType::gradient;
        QImage picture = renderer.render(1.0, kCornerRadius, kScale);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_FirstPaintGradient)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
