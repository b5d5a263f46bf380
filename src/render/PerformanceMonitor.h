// The timing of one export and its final report in the log: the time from
// start to report, the sums of the frames' fetch ("f"), render ("r") and
// hand-over ("w") times, the number of frames ("jobs") and the averages.
// Every line is logged at the verbose level through the project's logger.
//
// Time comes from the clock given (the process clock by default); dates from
// the wall clock given, written in UTC as "2025-01-31 08:05:09 +0000".
//
// Threading: startMonitoring() on the starting thread, the additions from
// the export's stages (they may run on several threads: the sums are
// atomics), the report after the export stopped adding.
#pragma once

#include "base/Clock.h"
#include "base/Log.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace daderuz::render {

class PerformanceMonitor {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    explicit PerformanceMonitor(base::ProjectLogSinkPtr currentLogger, const base::Clock& clock = base::processClock(),
                                WallClock wallClock = [] { return std::chrono::system_clock::now(); });

    void startMonitoring();

    void addFrameExtractTime(double seconds);
    void addMetalRenderTime(double seconds);
    void addVideoWriteTime(double seconds);
    void countFrame();

    void generateFinalReport();

    [[nodiscard]] double startTime() const { return m_startTime; }
    [[nodiscard]] double totalTime() const { return m_totalTime; }
    [[nodiscard]] double totalMetalRenderTime() const { return m_totalMetalRenderTime.load(); }
    [[nodiscard]] double totalVideoWriteTime() const { return m_totalVideoWriteTime.load(); }
    [[nodiscard]] double totalFrameExtractTime() const { return m_totalFrameExtractTime.load(); }
    [[nodiscard]] uint64_t processedFrameCount() const { return m_processedFrameCount.load(); }

    // "2025-01-31 08:05:09 +0000".
    [[nodiscard]] static std::string dateText(std::chrono::system_clock::time_point when);

private:
    double m_startTime = 0;
    double m_totalTime = 0;
    std::atomic<double> m_totalMetalRenderTime{0};
    std::atomic<double> m_totalVideoWriteTime{0};
    std::atomic<double> m_totalFrameExtractTime{0};
    std::atomic<uint64_t> m_processedFrameCount{0};
    base::ProjectLogSinkPtr m_currentLogger;
    const base::Clock& m_clock;
    WallClock m_wallClock;
    std::chrono::system_clock::time_point m_startDate;
};

} // namespace daderuz::render
