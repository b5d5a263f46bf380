// What the recording engine needs of the program around it, and what it
// tells it. The engine opens no window and never waits for the main thread:
// it asks its host, on the main thread, which display to record and which of
// our windows to leave out when a start is requested (the answer travels with
// the start request to the engine's queue), and reports how each operation
// ended. The host decides what to show: the application's host (app/) opens
// the editor or the main window and shows the warnings; tests install a
// double that records the reports.
//
// Lifecycle: RecordEngine::setHost() installs a host (main thread, at
// start-up). Every call below is made on the main thread: captureTarget()
// inside RecordEngine::startRecordingAsync(), the reports as queued calls in
// the order the engine made them, each one before the completion of the
// operation it belongs to. A queued report holds its host alive. A stop or
// cancel made for quitting reports nothing, so that nothing opens while the
// program ends.
//
// This base host asks the capture environment (CaptureEnvironment: the
// display showing the recording control bar, our own windows) and shows
// nothing: it serves programs without windows of their own.
#pragma once

#include "base/Result.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace daderuz::record {

// The display a recording captures and the window-system numbers of our own
// windows its picture leaves out.
struct CaptureTarget {
    uint32_t displayID = 0;
    std::vector<uint64_t> excludedWindowNumbers;
};

// How a stop ended, for the host to show.
struct StopReport {
    enum class Outcome {
        finished,   // a project an editor can open
        noPicture,  // the movie has no picture: the folder is removed, the user told
        incomplete, // a file an editor needs is missing: the folder stays, the user has been told why
    };
    std::filesystem::path projectFolder;
    Outcome outcome = Outcome::finished;
};

class RecordEngineHost {
public:
    virtual ~RecordEngineHost() = default;

    // The display showing the recording control bar and our own windows;
    // none when the bar is not on a display (the start then fails).
    [[nodiscard]] virtual std::optional<CaptureTarget> captureTarget() const;

    // The start succeeded: the capture runs into `projectFolder`.
    virtual void recordingStarted(const std::filesystem::path& projectFolder);
    // The start failed, with its reason; everything it began is undone.
    virtual void recordingFailed(const base::Error& reason);
    // The recording stopped and its files are finished.
    virtual void recordingStopped(const StopReport& report);
    // The recording was cancelled; its folder goes.
    virtual void recordingCanceled(const std::filesystem::path& projectFolder);
    // A warning for the user (localised title and message): a source or a
    // writer failed, the stream stopped, the movie was empty.
    virtual void showWarning(const QString& title, const QString& message);
};

// The display showing the recording control bar and our own windows, read from
// the capture environment. Main thread only.
[[nodiscard]] std::optional<CaptureTarget> controlBarCaptureTarget();

} // namespace daderuz::record
