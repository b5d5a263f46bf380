// The live preview's video path on a 1080p60 recorder movie: the screen
// loader seeked as the timeline moves it, each picture drawn into a 1080p
// target as the preview draws it (upload, one full-frame plane, finished),
// on a headless context.
//
//   bench_preview <movie>
//
// Scrub: a drag of 40 time changes per second, each 0.1 s on, turning round
// every 2 s, for 10 s. For each change, the time from the change to the end
// of the draw of a picture showing that time; changes overtaken by the next
// one before their picture came were never shown and count as infinite;
// the median and 95th percentile of the shown ones, the time the loader
// took to answer and the time of one draw are printed beside. Prints the median and
// 95th percentile (goal: median ≤ 25 ms, p95 ≤ 50 ms on all cores).
// Playback: the time follows the clock at the preview rate (40 per second)
// for 8 s; a due frame counts as presented when its picture was drawn before
// the next one was due. Prints presented ÷ due (goal ≥ 0.98).
#include "platform/egl/GlContext.h"
#include "project/VideoConfig.h"
#include "render/GlRenderer.h"
#include "render/VideoFrameLoader.h"
#include "scene/Camera.h"
#include "scene/SceneNode.h"
#include "scene/SceneRoot.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace daderuz;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The frame showing t in a 60 fps movie.
bool shows(const platform::VideoFrame& frame, double t)
{
    return std::abs(frame.timeSec - std::floor(t * 60 + 1e-9) / 60) < 1e-6;
}

struct Preview {
    render::VideoFrameLoader& loader;
    render::GlRenderer& renderer;
    render::OffscreenTarget& target;
    scene::SceneNode& plane;
    std::mutex mutex;
    std::condition_variable arrived;
    uint64_t arrivals = 0;
    Clock::time_point lastArrival;
    std::vector<double> drawMs;

    // Draws what the loader holds now, as the preview's draw does; returns
    // the picture drawn.
    std::optional<platform::VideoFrame> draw(double t)
    {
        const auto start = Clock::now();
        auto frame = loader.copyFrame();
        if (frame)
            plane.geometry->firstMaterial().setDiffuseVideoFrame(*frame);
        (void)renderer.render(t, {0, 0, target.width(), target.height()}, target);
        glFinish();
        drawMs.push_back(msSince(start));
        return frame;
    }

    // Waits for the next arrival until `deadline`; true when one came.
    bool waitArrival(Clock::time_point deadline, uint64_t& seen)
    {
        std::unique_lock lock(mutex);
        const bool came = arrived.wait_until(lock, deadline, [&] { return arrivals != seen; });
        seen = arrivals;
        return came;
    }
};

void scrub(Preview& preview)
{
    std::vector<double> latencies;
    std::vector<double> decodeMs; // change → the loader's answer, when not overtaken
    int overtaken = 0;
    preview.drawMs.clear();
    double t = 1.0;
    double direction = 1;
    const auto start = Clock::now();
    uint64_t seen = 0;
    for (int change = 0; change < 400; ++change) {
        if (change > 0 && change % 80 == 0)
            direction = -direction;
        t += 0.1 * direction;
        const auto scheduled = start + std::chrono::milliseconds(25 * change);
        std::this_thread::sleep_until(scheduled);
        // From the change as made: a main thread that falls behind the
        // schedule (slow draws) makes changes late, which shows as fewer
        // changes shown, not as their latency.
        const auto changedAt = Clock::now();
        preview.loader.seek(t);
        // The draw the change asks for runs on the next turn of the event
        // loop (about a millisecond later); a picture that is already there
        // by then is in it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool shown = false;
        if (auto drawn = preview.draw(t); drawn && shows(*drawn, t)) {
            latencies.push_back(msSince(changedAt));
            shown = true;
        }
        const auto next = std::max(changedAt, scheduled + std::chrono::milliseconds(25));
        while (!shown && preview.waitArrival(next, seen)) {
            if (preview.loader.isSettled()) {
                std::lock_guard lock(preview.mutex);
                decodeMs.push_back(std::chrono::duration<double, std::milli>(preview.lastArrival - changedAt).count());
            }
            auto drawn = preview.draw(t);
            if (drawn && shows(*drawn, t)) {
                latencies.push_back(msSince(changedAt));
                shown = true;
            }
        }
        if (!shown) {
            // Overtaken: the loader serves only the newest time asked for.
            latencies.push_back(INFINITY);
            ++overtaken;
        }
    }
    fmt::print("scrub: 400 changes, median {:.1f} ms, p95 {:.1f} ms ({} overtaken by the next change, "
               "counted as never shown)\n",
               percentile(latencies, 0.5), percentile(latencies, 0.95), overtaken);
    std::vector<double> shownMs;
    std::copy_if(latencies.begin(), latencies.end(), std::back_inserter(shownMs),
                 [](double ms) { return std::isfinite(ms); });
    fmt::print("  of the {} shown: median {:.1f} ms, p95 {:.1f} ms; the loader's picture came a median {:.1f} ms "
               "after the change; one 1080p draw takes a median {:.1f} ms\n",
               shownMs.size(), percentile(shownMs, 0.5), percentile(shownMs, 0.95), percentile(decodeMs, 0.5),
               percentile(preview.drawMs, 0.5));
}

void playback(Preview& preview)
{
    constexpr int kRate = 40;
    constexpr int kFrames = 8 * kRate;
    int presented = 0;
    uint64_t seen = 0;
    const double from = 2.0;
    preview.loader.seek(from);
    while (!preview.loader.isSettled())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    for (int n = 0; n < kFrames; ++n) {
        const double t = from + static_cast<double>(n) / kRate;
        const auto due = start + std::chrono::microseconds(1000000 * n / kRate);
        std::this_thread::sleep_until(due);
        preview.loader.seek(t);
        auto drawn = preview.draw(t);
        const auto next = due + std::chrono::microseconds(1000000 / kRate);
        bool shown = drawn && shows(*drawn, t);
        while (!shown && preview.waitArrival(next, seen)) {
            drawn = preview.draw(t);
            shown = drawn && shows(*drawn, t);
        }
        presented += shown ? 1 : 0;
    }
    fmt::print("playback at {} per second: {} of {} due frames presented, ratio {:.3f}\n", kRate, presented,
               kFrames, static_cast<double>(presented) / kFrames);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        fmt::print(stderr, "usage: bench_preview <1080p60 movie>\n");
        return 2;
    }
    auto context = platform::GlContext::create();
    if (!context || !(*context)->makeCurrent()) {
        fmt::print(stderr, "no headless GL context\n");
        return 1;
    }
    auto renderer = render::GlRenderer::create();
    auto target = render::OffscreenTarget::create(1920, 1080);
    if (!renderer || !target) {
        fmt::print(stderr, "no renderer\n");
        return 1;
    }
    scene::SceneRoot root;
    auto camera = std::make_unique<scene::SceneNode>("camera");
    camera->camera = std::make_unique<scene::Camera>();
    camera->camera->orthographicScale = 0.5;
    camera->position = {0, 0, 10};
    root.addChildNode(std::move(camera));
    auto planeNode = std::make_unique<scene::SceneNode>("video");
    planeNode->geometry = std::make_unique<scene::Plane>(16.0 / 9.0, 1.0);
    planeNode->position = {0, 0, 1};
    scene::SceneNode* plane = root.addChildNode(std::move(planeNode));
    (*renderer)->setScene(&root);

    auto config = std::make_shared<project::VideoConfig>();
    config->filePaths().setProjectDirectory(std::filesystem::path(argv[1]).parent_path());
    config->filePaths().setVideoURL(std::filesystem::path(argv[1]));
    render::VideoFrameLoader loader(config);
    Preview preview{loader, **renderer, *target, *plane, {}, {}, 0};
    loader.setFrameArrivedHandler([&preview] {
        {
            std::lock_guard lock(preview.mutex);
            ++preview.arrivals;
            preview.lastArrival = Clock::now();
        }
        preview.arrived.notify_all();
    });
    while (!loader.isSettled())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    scrub(preview);
    playback(preview);
    fmt::print("file seeks: {}\n", loader.fileSeekCount());
    return 0;
}
