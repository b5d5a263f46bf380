// bench_record_start <starts> [--system-audio] [--mic <source>] [--hold <pid>]:
// starts a recording <starts> times through the engine, as the application
// does (from the main thread, the control bar shown), and cancels each once
// its movie has begun, for bench/record to time the press to the movie's
// first picture with the sound server answering, held or away. --hold: the
// sound server's process is stopped (SIGSTOP) from just before each press
// until its recording has been cancelled.
//
// Needs an X server (bench/record starts one). Prints, on standard output,
// one line a start:
//   first <ms from the press to the stamp of the movie's first picture>
//         <ms from the press until the main thread heard that the movie began>
// ("- -" for a start whose movie did not begin within 10 s), and at the end
//   failed <starts that failed or did not begin>
#include "app/WindowHosts.h"
#include "base/Clock.h"
#include "base/EventPump.h" // the tests' event pump
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "record/AudioDeviceManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "shell/WindowManager.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <signal.h>
#include <sys/types.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    using namespace daderuz;
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    base::registerLaunchDefaults();
    const auto flag = [&](std::string_view name) {
        return std::any_of(argv + 2, argv + argc, [&](const char* a) { return name == a; });
    };
    const auto option = [&](std::string_view name) -> const char* {
        const auto it = std::find_if(argv + 2, argv + argc, [&](const char* a) { return name == a; });
        return it != argv + argc && it + 1 != argv + argc ? *(it + 1) : nullptr;
    };
    record::RecordingConfig config;
    config.recordSystemAudio = flag("--system-audio");
    if (const char* mic = option("--mic")) {
        const QString source = QString::fromLocal8Bit(mic);
        record::AudioDeviceManager::shared().saveMicrophoneDeviceID(source);
        config.microphone = record::AudioDevice{source, source};
    }
    const char* held = option("--hold");
    const pid_t heldServer = held ? static_cast<pid_t>(std::atol(held)) : 0;
    auto& engine = record::RecordEngine::shared();
    // The control bar's display is found in the window registry, as in the application.
    record::CaptureEnvironment::setApplicationDefault(app::WindowHosts::captureEnvironment());
    shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
    test::pumpUntil([] { return false; }, 300);

    int64_t beganNs = 0;
    const auto token = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
        [&](const base::Notification&) { beganNs = base::nowNs(); });

    int failed = 0;
    for (int i = 0; i < starts; ++i) {
        beganNs = 0;
        std::optional<base::VoidResult> outcome;
        if (heldServer > 0)
            ::kill(heldServer, SIGSTOP);
        const int64_t pressNs = base::nowNs();
        engine.startRecordingAsync(config, [&](const base::VoidResult& r) { outcome = r; });
        const bool began = test::pumpUntil([&] { return beganNs > 0; }, 10000);
        const double firstNs = record::RecordingStateManager::shared().sourceRecordingTime().seconds() * 1e9;
        test::pumpUntil([&] { return outcome.has_value(); }, 30000);
        if (began && outcome && *outcome) {
            std::printf("first %.1f %.1f\n", (firstNs - static_cast<double>(pressNs)) / 1e6,
                        static_cast<double>(beganNs - pressNs) / 1e6);
        } else {
            std::printf("first - -\n");
            ++failed;
        }
        std::fflush(stdout);
        outcome.reset();
        engine.cancelRecordingAsync([&](const base::VoidResult& r) { outcome = r; });
        test::pumpUntil([&] { return outcome.has_value(); }, 60000);
        if (heldServer > 0)
            ::kill(heldServer, SIGCONT);
        test::pumpUntil([] { return false; }, 200);
    }
    std::printf("failed %d\n", failed);
    return 0;
}
