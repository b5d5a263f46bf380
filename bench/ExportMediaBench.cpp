// Whole-job timings of the export's reading and encoding, run by
// bench/export-media.
//
//   bench_export_media movie <out.mp4> <seconds>
//     Records <seconds> of a screen-content desktop at 1920x1080, 60 fps
//     through the recorder's movie writer (its settings): the movie that
//     the decode timing reads.
//   bench_export_media decode <movie> <fps>
//     Reads every picture of <movie> through the export's frame reader at
//     <fps> requests per second of movie; prints "frames N seconds S cpu C".
//   bench_export_media raw <out.rgba> <count>
//     Writes <count> rendered export pictures (1920x1080 RGBA): the desktop
//     (scrolling text, a dragged window, a cursor) shown at 0.85 over a
//     gradient, still for a while, then zooming in to twice its size, panning
//     and zooming out again, as an export of a recording shows it. The input
//     of both sides of the encode timing and of the preset measurement.
//   bench_export_media encode <in.rgba> <out.m4v> <frames> <fps> <quality> <preset>
//     Encodes <frames> pictures of <in.rgba> (looped) through the export
//     encoder's pull loop; prints "frames N seconds S cpu C bitrate B" (wall
//     and CPU seconds).
#include "BenchTimes.h"
#include "base/MediaTime.h"
#include "platform/MediaWriter.h"
#include "render/ExportFrameReaders.h"
#include "render/MetalVideoRecorder.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using daderuz::bench::cpuSeconds;
using daderuz::bench::now;

namespace fs = std::filesystem;
using namespace daderuz;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kDistinct = 60; // desktop pictures before they repeat (x264 looks back at most 16)
constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight * 4;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

uint32_t hash(uint32_t a, uint32_t b, uint32_t c = 0)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// A desktop as a screen recording shows it: a gradient with a dock, an
// editor window whose text scrolls three pixels a frame, a small chart window
// that is dragged sideways, and a cursor. RGBA, sRGB, top row first.
std::vector<uint8_t> screenPicture(int index)
{
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4);
    const int scroll = index * 3;
    const int chartX = 1300 + (index * 6) % 400;
    const int cursorX = 300 + index * 9 % 1200;
    const int cursorY = 200 + index * 5 % 700;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = px.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
            uint8_t r = static_cast<uint8_t>(40 + y / 10);
            uint8_t g = static_cast<uint8_t>(70 + x / 30);
            uint8_t b = static_cast<uint8_t>(140 + y / 12);
            if (y > 1020 && x > 560 && x < 1360) { // the dock with its icons
                const bool icon = (x - 580) % 70 < 56 && y > 1030 && y < 1074;
                r = icon ? static_cast<uint8_t>(hash((x - 580) / 70, 1) % 200 + 40) : 210;
                g = icon ? static_cast<uint8_t>(hash((x - 580) / 70, 2) % 200 + 40) : 210;
                b = icon ? static_cast<uint8_t>(hash((x - 580) / 70, 3) % 200 + 40) : 215;
            }
            if (x >= 160 && x < 1240 && y >= 90 && y < 960) { // the editor
                if (y < 120) {
                    r = g = b = 225;
                } else {
                    r = g = b = 252;
                    const int docY = y - 120 + scroll;
                    const int line = docY / 20;
                    const int inLine = docY % 20;
                    const int col = (x - 180) / 9;
                    const int inChar = (x - 180) % 9;
                    const int lineLength = static_cast<int>(hash(line, 7) % 110);
                    const bool space = hash(line, col, 9) % 6 == 0;
                    if (x >= 180 && col < lineLength && !space && inLine >= 4 && inLine < 16 && inChar >= 1 &&
                        inChar < 8 && hash(line * 131 + inLine, col * 17 + inChar, 3) % 3 == 0) {
                        const bool keyword = hash(line, col / 6, 5) % 5 == 0;
                        r = keyword ? 170 : 30;
                        g = keyword ? 30 : 30;
                        b = keyword ? 120 : 40;
                    }
                }
            }
            if (x >= chartX && x < chartX + 420 && y >= 300 && y < 620) { // the dragged chart
                const int cx = x - chartX;
                const int bar = cx / 35;
                const int barTop = 600 - static_cast<int>(hash(bar, 11) % 250);
                r = g = b = 245;
                if (y < 326)
                    r = g = b = 200;
                else if (cx % 35 > 6 && y > barTop && y < 600) {
                    r = static_cast<uint8_t>(60 + bar * 15);
                    g = 140;
                    b = static_cast<uint8_t>(220 - bar * 12);
                }
            }
            if (x >= cursorX && x < cursorX + 14 && y >= cursorY && y < cursorY + 20 &&
                x - cursorX <= (y - cursorY) * 3 / 4) { // the cursor
                const bool edge = x == cursorX || x - cursorX == (y - cursorY) * 3 / 4;
                r = g = b = edge ? 0 : 255;
            }
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    return px;
}

std::vector<std::vector<uint8_t>> clip()
{
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < kDistinct; ++i)
        pictures.push_back(screenPicture(i));
    return pictures;
}

// The zoom of export picture i of n: still, in to 2x, held while the focus
// pans, out again (smoothstep easing).
double zoomAt(int i, int n)
{
    const double t = static_cast<double>(i) / n;
    const auto ease = [](double x) { return x * x * (3 - 2 * x); };
    if (t < 0.27)
        return 1;
    if (t < 0.47)
        return 1 + ease((t - 0.27) / 0.2);
    if (t < 0.73)
        return 2;
    if (t < 0.93)
        return 2 - ease((t - 0.73) / 0.2);
    return 1;
}

std::vector<uint8_t> exportPicture(int i, int n)
{
    const std::vector<uint8_t> screen = screenPicture(i);
    std::vector<uint8_t> px(kPictureBytes);
    const double z = zoomAt(i, n);
    const double scale = 0.85 * z;
    const double focusX = 700 + 300.0 * i / n; // the camera follows the cursor's area
    const double focusY = 500;
    const double cx = kWidth / 2.0;
    const double cy = kHeight / 2.0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = px.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
            const double sx = focusX + (x - cx - (focusX - cx) * 0.85) / scale;
            const double sy = focusY + (y - cy - (focusY - cy) * 0.85) / scale;
            if (sx < 0 || sy < 0 || sx >= kWidth - 1 || sy >= kHeight - 1) {
                p[0] = static_cast<uint8_t>(236 - y / 12);
                p[1] = static_cast<uint8_t>(72 + x / 20);
                p[2] = static_cast<uint8_t>(153 - x / 25);
                p[3] = 255;
                continue;
            }
            const int x0 = static_cast<int>(sx);
            const int y0 = static_cast<int>(sy);
            const double fx = sx - x0;
            const double fy = sy - y0;
            const uint8_t* a = screen.data() + (static_cast<size_t>(y0) * kWidth + x0) * 4;
            const uint8_t* b = a + kWidth * 4;
            for (int c = 0; c < 4; ++c) {
                const double top = a[c] + (a[c + 4] - a[c]) * fx;
                const double bottom = b[c] + (b[c + 4] - b[c]) * fx;
                p[c] = static_cast<uint8_t>(std::lround(top + (bottom - top) * fy));
            }
        }
    return px;
}

int movie(const fs::path& out, int seconds)
{
    constexpr int kFps = 60;
    const auto pictures = clip();
    platform::VideoWriterSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.expectedFrameRate = kFps;
    settings.averageBitRate = platform::screenBitRate(platform::VideoCodec::h264, 1.0, kFps, kWidth, kHeight);
    settings.overflow = base::OverflowPolicy::block;
    fs::remove(out);
    auto writer = platform::MediaWriter::makeMovieWriter(out, settings);
    if (!writer)
        die(writer.error().describe());
    if (auto started = (*writer)->startWriting(); !started)
        die(started.error().describe());
    (void)(*writer)->startSession(base::MediaTime::make(0, kFps));
    auto owner = std::make_shared<int>(0);
    for (int i = 0; i < seconds * kFps; ++i) {
        platform::VideoSample sample;
        sample.format = platform::VideoPixelFormat::bgra;
        sample.width = kWidth;
        sample.height = kHeight;
        sample.data = pictures[static_cast<size_t>(i % kDistinct)].data();
        sample.bytesPerRow = kWidth * 4;
        sample.presentationTime = base::MediaTime::make(i, kFps);
        sample.owner = owner;
        if (auto appended = (*writer)->appendVideo(sample); !appended)
            die(appended.error().describe());
    }
    (*writer)->endSession(base::MediaTime::make(seconds * kFps, kFps));
    (*writer)->markAsFinished();
    std::promise<base::VoidResult> done;
    (*writer)->finishWriting([&](const base::VoidResult& r) { done.set_value(r); });
    if (auto finished = done.get_future().get(); !finished)
        die(finished.error().describe());
    return 0;
}

int decode(const fs::path& file, double fps)
{
    const double t0 = now();
    const double cpu0 = cpuSeconds();
    auto readers = render::ExportFrameReaders::setupVideoProcessing(file, file.parent_path() / "no-camera.mp4",
                                                                    static_cast<float>(fps), nullptr);
    if (!readers)
        die(readers.error().describe());
    int64_t frames = 0;
    for (;;) {
        auto frame = readers->frameProcessor->nextFrame();
        if (!frame)
            die(frame.error().describe());
        if (!*frame)
            break;
        ++frames;
    }
    std::printf("frames %lld seconds %.3f cpu %.3f\n", static_cast<long long>(frames), now() - t0,
                cpuSeconds() - cpu0);
    return 0;
}

int raw(const fs::path& out, int count)
{
    std::ofstream file(out, std::ios::binary);
    for (int i = 0; i < count; ++i) {
        const auto picture = exportPicture(i, count);
        file.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
    return file ? 0 : 1;
}

// The raw pictures, mapped: both sides of the timing read them from memory.
struct RawClip {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int count = 0;

    explicit RawClip(const fs::path& file)
    {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0)
            die("Cannot open " + file.string());
        size = static_cast<size_t>(fs::file_size(file));
        count = static_cast<int>(size / kPictureBytes);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED || count == 0)
            die("Cannot map " + file.string());
        data = static_cast<const uint8_t*>(mapped);
    }
    ~RawClip() { ::munmap(const_cast<uint8_t*>(data), size); }
    RawClip(const RawClip&) = delete;
    RawClip& operator=(const RawClip&) = delete;

    [[nodiscard]] const uint8_t* picture(int i) const { return data + static_cast<size_t>(i % count) * kPictureBytes; }
};

class ClipSource final : public render::MetalVideoRecorderDelegate {
public:
    ClipSource(const RawClip& clip, int frames) : m_clip(clip), m_frames(frames) {}
    std::weak_ptr<render::MetalVideoRecorder> encoder;

    bool preRender() override
    {
        if (m_next == m_frames)
            return false;
        if (auto written = encoder.lock()->writeFrame(platform::RgbaPicture{
                platform::PictureFormat::rgba, kWidth, kHeight, m_clip.picture(m_next), kWidth * 4});
            !written)
            die(written.error().describe());
        ++m_next;
        return true;
    }

private:
    const RawClip& m_clip;
    int m_frames;
    int m_next = 0;
};

int encode(const fs::path& in, const fs::path& out, int frames, double fps, double quality, const std::string& preset)
{
    const RawClip clip(in);
    auto config = std::make_shared<project::VideoConfig>();
    config->filePaths().setProjectDirectory(out.parent_path());
    fs::remove(out);
    render::ExportEncoderOptions options;
    options.preset = preset;
    const double t0 = now();
    const double cpu0 = cpuSeconds();
    const auto settings = render::ExportSettings::make(out, {kWidth, kHeight}, {kWidth, kHeight}, fps, quality);
    if (!settings)
        die(settings.error().describe());
    auto encoder = render::MetalVideoRecorder::create(out, *settings, config, std::move(options));
    if (!encoder)
        die(encoder.error().describe());
    auto source = std::make_shared<ClipSource>(clip, frames);
    source->encoder = *encoder;
    (*encoder)->setDelegate(source);
    std::promise<base::VoidResult> done;
    (*encoder)->setCompletion([&](const base::VoidResult& r) { done.set_value(r); });
    if (auto started = (*encoder)->startRecording(); !started)
        die(started.error().describe());
    if (auto finished = done.get_future().get(); !finished)
        die(finished.error().describe());
    const double seconds = now() - t0;
    std::printf("frames %llu seconds %.3f cpu %.3f bitrate %lld\n",
                static_cast<unsigned long long>((*encoder)->frameCount()), seconds, cpuSeconds() - cpu0,
                static_cast<long long>((*encoder)->videoBitRate().averageBitRate));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto file = [&] { return fs::absolute(args[1]); };
    if (args.size() == 3 && args[0] == "movie")
        return movie(file(), std::stoi(args[2]));
    if (args.size() == 3 && args[0] == "decode")
        return decode(file(), std::stod(args[2]));
    if (args.size() == 3 && args[0] == "raw")
        return raw(file(), std::stoi(args[2]));
    if (args.size() == 7 && args[0] == "encode")
        return encode(file(), fs::absolute(args[2]), std::stoi(args[3]), std::stod(args[4]), std::stod(args[5]),
                      args[6]);
    std::fprintf(stderr, "usage: see the comment at the top of ExportMediaBench.cpp\n");
    return 2;
}
