/*
 * Answers the engine's question of where to record from the shared capture environment, and leaves
 * every report empty, so a program using this base host records but shows nothing.
 */
#include "record/RecordEngineHost.h"

#include "record/CaptureEnvironment.h"

namespace daderuz::record {

namespace {
constexpr const char* kRecordingControlBar = "recordingControlBar";
}

// Looks up the display of the window named by kRecordingControlBar. Without such a display there
// is no target, and the start fails.
std::optional<CaptureTarget> controlBarCaptureTarget()
{
    auto& environment = CaptureEnvironment::shared();
    const auto displayID = environment.displayIDOfWindow(QString::fromLatin1(kRecordingControlBar));
    if (!displayID)
        return std::nullopt;
    return CaptureTarget{*displayID, environment.excludedWindowNumbers()};
}

std::optional<CaptureTarget> RecordEngineHost::captureTarget() const { return controlBarCaptureTarget(); }

void RecordEngineHost::recordingStarted(const std::filesystem::path&) {}

void RecordEngineHost::recordingFailed(const base::Error&) {}

void RecordEngineHost::recordingStopped(const StopReport&) {}

void RecordEngineHost::recordingCanceled(const std::filesystem::path&) {}

void RecordEngineHost::showWarning(const QString&, const QString&) {}

} // namespace daderuz::record
