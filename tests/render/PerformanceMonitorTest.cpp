/*
 * Checks the performance monitor's final report as it lands in a project log sink, with a manual
 * steady clock and an injected wall-clock function so every time in the report is fixed. The first
 * test feeds 300 jobs with constant stage times, moves both clocks 20 s and reports twice, once
 * with verbose lines passing and once at the application's level, then finds the expected lines in
 * order. The second reports with nothing counted.
 */
#include "render/PerformanceMonitor.h"

#include "MediaFixtures.h"
#include "base/ProjectLogger.h"
#include "scene/LogText.h"

#include <gtest/gtest.h>

namespace daderuz::render {
namespace {

TEST(PerformanceMonitor, ReportsTheExportsTimesInVerboseLines)
{
    const auto folder = test::mediaTestFolder("monitor");
    auto logger = base::ProjectLogger::shared().makeProjectSink(folder);
    (void)base::ProjectLogger::shared();
    base::ManualClock clock(5'000'000'000);
    std::chrono::system_clock::time_point wall{std::chrono::seconds(1'700'000'000)};
    // The lambda captures wall by reference, so the 20 s added below is what the report's end time
    // sees.
    PerformanceMonitor monitor(logger, clock, [&] { return wall; });

    base::log::setGlobalLevel(31);
    monitor.startMonitoring();
    // 300 jobs give totals of 3.00, 6.00 and 1.50 s, and over 20 s, 15.00 jobs per second and
    // 20/300 = 0.0667 s per job.
    for (int i = 0; i < 300; ++i) {
        monitor.addFrameExtractTime(0.01);
        monitor.addMetalRenderTime(0.02);
        monitor.addVideoWriteTime(0.005);
        monitor.countFrame();
    }
    clock.advance(20.0);
    wall += std::chrono::seconds(20);
    monitor.generateFinalReport();
    base::log::setGlobalLevel(7);
    monitor.generateFinalReport(); // at the application's level nothing is written

    const std::string text = test::logText(folder);
    const std::vector<std::string> lines = {
        "[VERBOSE] Processing started at: 2023-11-14 22:13:20 +0000",
        "[VERBOSE] \n=== Final Processing Report ===",
        "[VERBOSE] Processing started at: 2023-11-14 22:13:20 +0000",
        "[VERBOSE] Processing ended at: 2023-11-14 22:13:40 +0000",
        "[VERBOSE] Total wall clock time: 20.00 seconds",
        "[VERBOSE] ===========================\n",
        "[VERBOSE] Performance Statistics:",
        "[VERBOSE] ------------------------",
        "[VERBOSE] Total processed job: 300",
        "[VERBOSE] Total time from start to finish: 20.00s",
        "[VERBOSE] Total f time: 3.00s",
        "[VERBOSE] Total r time: 6.00s",
        "[VERBOSE] Total w time: 1.50s",
        "[VERBOSE] ------------------------",
        "[VERBOSE] Average f time: 0.0100s",
        "[VERBOSE] Average r time: 0.0200s",
        "[VERBOSE] Average w time: 0.0050s",
        "[VERBOSE] Average total time per job: 0.0667s",
        "[VERBOSE] jps: 15.00",
        "[VERBOSE] ------------------------",
    };
    size_t at = 0;
    // Each line is searched from the end of the last match, so the start line must appear twice:
    // once from startMonitoring and once in the report.
    for (const auto& line : lines) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << line << "\n" << text;
        at = found + line.size();
    }
    // The second report, made at level 7, must add nothing.
    EXPECT_EQ(test::occurrences(text, "Final Processing Report"), 1u);
}

TEST(PerformanceMonitor, AnExportWithoutFramesStillReports)
{
    const auto folder = test::mediaTestFolder("monitor-empty");
    auto logger = base::ProjectLogger::shared().makeProjectSink(folder);
    // Nothing is advanced or counted, so every average divides zero by zero.
    base::ManualClock clock;
    PerformanceMonitor monitor(logger, clock);
    base::log::setGlobalLevel(31);
    monitor.startMonitoring();
    monitor.generateFinalReport();
    base::log::setGlobalLevel(7);
    const std::string text = test::logText(folder);
    // 0 ÷ 0, printed as the formatting prints not-a-number.
    for (const char* line : {"Average f time: ", "Average total time per job: ", "jps: "}) {
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        // Only the text up to the end of that line is searched for nan.
        EXPECT_NE(text.substr(at, text.find('\n', at) - at).find("nan"), std::string::npos) << line;
    }
}

} // namespace
} // namespace daderuz::render
