// Whole-job timings of the movie writer, run by bench/record.
//
//   bench_record_writer presets <seconds> <preset>...
//     Encodes <seconds> of a synthetic 1920x1080 desktop at 60 fps (a window
//     of text-like detail moving over a gradient) with each preset as fast as
//     the writer goes, and prints frames per second and CPU seconds per
//     second of movie. Run it under `taskset -c 0,1` to see what two cores keep up with.
//
//   bench_record_writer stop <seconds> <folder>
//     Records <seconds> of hard-to-compress moving detail (the largest file
//     the bit-rate rule allows), then times the stop (finishing the writer:
//     encoder drain and the rewrite of the fragmented file as a regular one)
//     against copying the fragmented file once, both with a plain read/write
//     loop and with std::filesystem::copy_file. Prints both ratios.
#include "BenchTimes.h"
#include "platform/MediaWriter.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

using daderuz::bench::cpuSeconds;
using daderuz::bench::now;

using daderuz::base::MediaTime;
using daderuz::platform::MediaWriter;
using daderuz::platform::VideoSample;
using daderuz::platform::VideoWriterSettings;
namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;

// A source twice as wide as the picture; picture i starts `i * speed` pixels
// in, so every picture differs without being generated anew.
struct Scene {
    int sourceWidth = 0;
    std::shared_ptr<std::vector<uint8_t>> pixels;

    static Scene desktop()
    {
        Scene s;
        s.sourceWidth = kWidth * 2;
        s.pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(s.sourceWidth) * kHeight * 4);
        std::mt19937 rng(7);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < s.sourceWidth; ++x) {
                uint8_t* p = s.pixels->data() + (static_cast<size_t>(y) * s.sourceWidth + x) * 4;
                const bool inWindow = (x % kWidth) > 300 && (x % kWidth) < 1300 && y > 200 && y < 850;
                if (inWindow) {
                    // Lines of "text": dark strokes on white.
                    const bool stroke = (y % 18) < 11 && (rng() % 3 == 0);
                    p[0] = p[1] = p[2] = stroke ? 30 : 245;
                } else {
                    p[0] = static_cast<uint8_t>(80 + y / 8);
                    p[1] = static_cast<uint8_t>(40 + x / 32);
                    p[2] = 120;
                }
                p[3] = 0;
            }
        return s;
    }

    static Scene noise()
    {
        Scene s;
        s.sourceWidth = kWidth * 2;
        s.pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(s.sourceWidth) * kHeight * 4);
        std::mt19937 rng(11);
        for (auto& b : *s.pixels)
            b = static_cast<uint8_t>(rng());
        return s;
    }

    [[nodiscard]] VideoSample picture(int index, int speed) const
    {
        VideoSample v;
        v.width = kWidth;
        v.height = kHeight;
        v.bytesPerRow = sourceWidth * 4;
        v.data = pixels->data() + static_cast<size_t>((index * speed) % kWidth) * 4;
        v.presentationTime = MediaTime::make(static_cast<int64_t>(index), kFps);
        v.owner = pixels;
        return v;
    }
};

std::unique_ptr<MediaWriter> startWriter(const fs::path& file, const std::string& preset)
{
    VideoWriterSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.expectedFrameRate = kFps;
    settings.averageBitRate = daderuz::platform::screenBitRate(daderuz::platform::VideoCodec::h264, 1.0, kFps,
                                                               kWidth, kHeight);
    settings.preset = preset;
    settings.overflow = daderuz::base::OverflowPolicy::block;
    auto writer = MediaWriter::makeMovieWriter(file, settings);
    if (!writer) {
        std::fprintf(stderr, "%s\n", writer.error().describe().c_str());
        std::exit(1);
    }
    if (auto started = (*writer)->startWriting(); !started) {
        std::fprintf(stderr, "%s\n", started.error().describe().c_str());
        std::exit(1);
    }
    (void)(*writer)->startSession(MediaTime::make(0, kFps));
    return std::move(*writer);
}

daderuz::base::VoidResult finish(MediaWriter& writer)
{
    std::promise<daderuz::base::VoidResult> done;
    writer.finishWriting([&](const daderuz::base::VoidResult& r) { done.set_value(r); });
    return done.get_future().get();
}

int presets(int seconds, const std::vector<std::string>& names)
{
    const Scene scene = Scene::desktop();
    const fs::path dir = fs::temp_directory_path() / fmt::format("daderuz-bench-presets-{}", ::getpid());
    fs::create_directories(dir);
    std::printf("preset       fps    cpu-s per movie-s  MB per minute\n");
    for (const auto& name : names) {
        const fs::path file = dir / (name + ".mp4");
        const double cpu0 = cpuSeconds();
        const double t0 = now();
        auto writer = startWriter(file, name);
        const int frames = seconds * kFps;
        for (int i = 0; i < frames; ++i)
            (void)writer->appendVideo(scene.picture(i, 12));
        (void)finish(*writer);
        const double wall = now() - t0;
        const double cpu = cpuSeconds() - cpu0;
        const double mb = static_cast<double>(fs::file_size(file)) / 1e6 * 60.0 / seconds;
        std::printf("%-10s %6.1f  %8.2f           %8.0f\n", name.c_str(), frames / wall, cpu / seconds, mb);
    }
    fs::remove_all(dir);
    return 0;
}

// Every timed step starts with no dirty pages, so the kernel's write-back
// throttling of one step does not land on the next.
void settle() { ::sync(); }

double copyReadWrite(const fs::path& from, const fs::path& to)
{
    settle();
    const double t0 = now();
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    std::vector<char> buffer(1 << 20);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        std::fwrite(buffer.data(), 1, n, out);
    std::fclose(in);
    std::fclose(out);
    return now() - t0;
}

double copyFile(const fs::path& from, const fs::path& to)
{
    settle();
    const double t0 = now();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return now() - t0;
}

int stop(int seconds, const fs::path& folder)
{
    const Scene scene = Scene::noise();
    fs::create_directories(folder);
    const fs::path file = folder / "recorded_output.mp4";
    fs::remove(file);
    auto writer = startWriter(file, "superfast");
    const int frames = seconds * kFps;
    for (int i = 0; i < frames; ++i)
        (void)writer->appendVideo(scene.picture(i, 16));
    while (writer->stats().encoded < frames)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The fragmented file as it stands at the stop (its last fragment is
    // still in the muxer: the stop adds about one second of data).
    const auto size = static_cast<double>(fs::file_size(file));
    std::vector<double> rw;
    std::vector<double> cf;
    for (int i = 0; i < 3; ++i) {
        rw.push_back(copyReadWrite(file, folder / "copy.mp4"));
        fs::remove(folder / "copy.mp4");
        cf.push_back(copyFile(file, folder / "copy.mp4"));
        fs::remove(folder / "copy.mp4");
    }
    std::sort(rw.begin(), rw.end());
    std::sort(cf.begin(), cf.end());

    settle();
    const double t0 = now();
    const auto outcome = finish(*writer);
    const double stopSec = now() - t0;
    if (!outcome) {
        std::fprintf(stderr, "finish failed: %s\n", outcome.error().describe().c_str());
        return 1;
    }
    std::printf("movie: %d s at %dx%d %d fps, fragmented %.0f MB, final %.0f MB\n", seconds, kWidth, kHeight, kFps,
                size / 1e6, static_cast<double>(fs::file_size(file)) / 1e6);
    std::printf("stop (finishWriting to completion): %.3f s\n", stopSec);
    std::printf("copy, read/write loop (median of 3): %.3f s -> ratio %.2f\n", rw[1], stopSec / rw[1]);
    std::printf("copy, std::filesystem::copy_file (median of 3): %.3f s -> ratio %.2f\n", cf[1], stopSec / cf[1]);
    fs::remove(file);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "presets" && argc > 3)
        return presets(std::max(1, std::atoi(argv[2])), std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "stop" && argc > 3)
        return stop(std::max(1, std::atoi(argv[2])), argv[3]);
    std::fprintf(stderr, "usage: %s presets <seconds> <preset>... | stop <seconds> <folder>\n", argv[0]);
    return 2;
}
