// bench_record_session <seconds> [--system-audio] [--mic <source>] [--camera]
//                      [--stamps <file>]:
// one whole recording through the engine, as the application makes it
// (capture, conversion, encoding, the finished files), for bench/record to
// compare with ffmpeg's x11grab and with itself without a source. --camera
// records the synthetic camera at 1280x720, 30 fps. --stamps writes the
// stamp of every picture the movie writer took, on the process clock in
// nanoseconds, one a line in order: the times the engine gave before the
// writer rounds them up to its unit (a thousandth of a frame).
//
// Needs an X server whose screen moves (bench/record starts one) and xdotool
// (the movie begins with the first mouse event). Prints, on standard output:
//   folder <project folder>
//   cpu <seconds of CPU this process used from the start to the finished files>
//   wall <seconds from the start to the finished files>
//   start <the movie's start on the process clock (CLOCK_MONOTONIC), ns>
//   maxrss <the process's peak resident memory, kB>
//   rssbefore <its resident memory just before the recording started, kB>
// The project's log tells how many pictures the writer's queue dropped.
#include "BenchTimes.h"
#include "record/ForwardingWriter.h" // the tests' writer that passes every call on
#include "app/WindowHosts.h"
#include "base/EventPump.h" // the tests' event pump
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "platform/null/SyntheticCamera.h"
#include "record/AudioDeviceManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "shell/WindowManager.h"

#include <QApplication>

#include <memory>
#include <mutex>
#include <vector>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

using daderuz::bench::cpuSeconds;

namespace {

// Notes the stamp of every picture the movie writer takes.
class StampNotingWriter final : public daderuz::test::ForwardingWriter {
public:
    struct Log {
        std::mutex mutex;
        std::vector<int64_t> stampsNs;
    };
    StampNotingWriter(std::unique_ptr<daderuz::platform::MediaWriter> real, std::shared_ptr<Log> log)
        : ForwardingWriter(std::move(real)), m_log(std::move(log))
    {
    }
    daderuz::base::Result<daderuz::platform::AppendOutcome> appendVideo(
        const daderuz::platform::VideoSample& sample) override
    {
        auto outcome = ForwardingWriter::appendVideo(sample);
        using Outcome = daderuz::platform::AppendOutcome;
        if (outcome && (*outcome == Outcome::queued || *outcome == Outcome::queuedDroppedOldest)) {
            std::lock_guard lock(m_log->mutex);
            m_log->stampsNs.push_back(std::llround(sample.presentationTime.seconds() * 1e9));
        }
        return outcome;
    }

private:
    std::shared_ptr<Log> m_log;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    using namespace daderuz;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    base::registerLaunchDefaults();
    record::RecordingConfig config;
    std::string stampsFile;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stamps" && i + 1 < argc) {
            stampsFile = argv[++i];
        } else if (arg == "--system-audio") {
            config.recordSystemAudio = true;
        } else if (arg == "--mic" && i + 1 < argc) {
            const QString source = QString::fromLocal8Bit(argv[++i]);
            record::AudioDeviceManager::shared().saveMicrophoneDeviceID(source);
            config.microphone = record::AudioDevice{source, source};
        } else if (arg == "--camera") {
            platform::SyntheticCamera::setFormat(QSize(1280, 720), 30);
            config.camera = platform::SyntheticCamera::syntheticDevice();
        }
    }
    auto& engine = record::RecordEngine::shared();
    auto stamps = std::make_shared<StampNotingWriter::Log>();
    if (!stampsFile.empty()) {
        auto factories = record::RecordEngine::realWriterFactories();
        factories.movie = [stamps](const std::filesystem::path& file, const platform::VideoWriterSettings& settings)
            -> base::Result<std::unique_ptr<platform::MediaWriter>> {
            auto real = platform::MediaWriter::makeMovieWriter(file, settings);
            if (!real)
                return std::unexpected(real.error());
            return std::make_unique<StampNotingWriter>(std::move(*real), stamps);
        };
        engine.setWriterFactories(factories);
    }
    // The control bar's display is found in the window registry, as in the application.
    record::CaptureEnvironment::setApplicationDefault(app::WindowHosts::captureEnvironment());
    shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
    test::pumpUntil([] { return false; }, 300);

    int started = 0;
    const auto token = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
        [&](const base::Notification&) { ++started; });

    long rssBefore = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld", &rssBefore) == 1)
                break;
        std::fclose(status);
    }
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::optional<base::VoidResult> outcome;
    engine.startRecordingAsync(config, [&](const base::VoidResult& r) { outcome = r; });
    test::pumpUntil([&] { return outcome.has_value(); }, 30000);
    if (!outcome || !*outcome) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    const auto folder = engine.currentProjectDirectory();
    // The mouse source becomes ready with the first mouse event.
    if (!test::pumpUntil(
            [&] {
                if (started == 0)
                    std::system("xdotool mousemove_relative -- 2 2");
                return started > 0;
            },
            15000)) {
        std::fprintf(stderr, "the movie did not begin (is the screen moving?)\n");
        return 1;
    }
    const double startSec = record::RecordingStateManager::shared().sourceRecordingTime().seconds();
    test::pumpUntil([] { return false; }, seconds * 1000);
    outcome.reset();
    engine.stopRecordingAsync([&](const base::VoidResult& r) { outcome = r; });
    test::pumpUntil([&] { return outcome.has_value(); }, 120000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (!stampsFile.empty()) {
        if (FILE* out = std::fopen(stampsFile.c_str(), "w")) {
            std::lock_guard lock(stamps->mutex);
            for (const int64_t ns : stamps->stampsNs)
                std::fprintf(out, "%lld\n", static_cast<long long>(ns));
            std::fclose(out);
        }
    }
    std::printf("folder %s\ncpu %.3f\nwall %.3f\nstart %.0f\nmaxrss %ld\nrssbefore %ld\n", folder->c_str(),
                cpuSeconds() - cpu0, wall, startSec * 1e9, usage.ru_maxrss, rssBefore);
    return outcome && *outcome ? 0 : 1;
}
