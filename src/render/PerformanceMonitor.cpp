/*
 * Times one export and logs a report of it. startMonitoring() records a start on the given clock
 * and a date from the wall clock. The stages add seconds into atomic sums and count frames, and
 * generateFinalReport() measures the total on the same clock and logs the sums, the averages and
 * the frames per second.
 */
#include "render/PerformanceMonitor.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace daderuz::render {

PerformanceMonitor::PerformanceMonitor(base::ProjectLogSinkPtr currentLogger, const base::Clock& clock,
                                       WallClock wallClock)
    : m_currentLogger(std::move(currentLogger)), m_clock(clock), m_wallClock(std::move(wallClock))
{
}

std::string PerformanceMonitor::dateText(std::chrono::system_clock::time_point when)
{
    // Flooring to whole seconds keeps %S from printing a fractional part.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    return fmt::format("{:%Y-%m-%d %H:%M:%S} +0000", seconds);
}

void PerformanceMonitor::startMonitoring()
{
    m_startTime = m_clock.now();
    m_startDate = m_wallClock();
    PLOGV(m_currentLogger, "Processing started at: {}", dateText(m_startDate));
}

// fetch_add on atomic<double> needs C++20 and lets several stage threads add at once.
void PerformanceMonitor::addFrameExtractTime(double seconds) { m_totalFrameExtractTime.fetch_add(seconds); }
void PerformanceMonitor::addMetalRenderTime(double seconds) { m_totalMetalRenderTime.fetch_add(seconds); }
void PerformanceMonitor::addVideoWriteTime(double seconds) { m_totalVideoWriteTime.fetch_add(seconds); }
void PerformanceMonitor::countFrame() { m_processedFrameCount.fetch_add(1); }

void PerformanceMonitor::generateFinalReport()
{
    // The total is kept in m_totalTime, so totalTime() reads zero until the report has run.
    m_totalTime = m_clock.now() - m_startTime;
    const uint64_t count = m_processedFrameCount.load();
    // Averages divide by the frame count as doubles, so with no frames they log as nan or inf
    // instead of trapping. For 300 frames in 12 s the log shows 0.0400 s a frame and jps 25.00.
    const auto n = static_cast<double>(count);
    const double f = m_totalFrameExtractTime.load();
    const double r = m_totalMetalRenderTime.load();
    const double w = m_totalVideoWriteTime.load();
    const auto& log = m_currentLogger;
    PLOGV(log, "\n=== Final Processing Report ===");
    PLOGV(log, "Processing started at: {}", dateText(m_startDate));
    // The wall clock is read again here, so the end date is the time of the report.
    PLOGV(log, "Processing ended at: {}", dateText(m_wallClock()));
    PLOGV(log, "Total wall clock time: {:.2f} seconds", m_totalTime);
    PLOGV(log, "===========================\n");
    PLOGV(log, "Performance Statistics:");
    PLOGV(log, "------------------------");
    PLOGV(log, "Total processed job: {}", count);
    PLOGV(log, "Total time from start to finish: {:.2f}s", m_totalTime);
    PLOGV(log, "Total f time: {:.2f}s", f);
    PLOGV(log, "Total r time: {:.2f}s", r);
    PLOGV(log, "Total w time: {:.2f}s", w);
    PLOGV(log, "------------------------");
    PLOGV(log, "Average f time: {:.4f}s", f / n);
    PLOGV(log, "Average r time: {:.4f}s", r / n);
    PLOGV(log, "Average w time: {:.4f}s", w / n);
    PLOGV(log, "Average total time per job: {:.4f}s", m_totalTime / n);
    PLOGV(log, "jps: {:.2f}", n / m_totalTime);
    PLOGV(log, "------------------------");
}

} // namespace daderuz::render
