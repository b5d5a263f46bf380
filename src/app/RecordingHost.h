// The application's side of the recording engine: it shows what the engine
// reports. A finished stop opens the project's editor and closes the
// recording windows (control bar, camera preview, area selection); a stop
// without a usable movie and a cancel close them and bring the main window
// back; a failed start and the engine's warnings reach the user the
// desktop's way: its notification service, else the tray's balloon, else a
// window (UserMessage.h; the log has them too). The capture target is the base
// host's: the capture environment, which in the application reads the window
// registry.
//
// Main thread only, as every host call is.
#pragma once

#include "record/RecordEngineHost.h"

namespace daderuz::app {

class RecordingHost final : public record::RecordEngineHost {
public:
    // Makes this the shared engine's host (main thread; again is harmless).
    static void install();

    void recordingFailed(const base::Error& reason) override;
    void recordingStopped(const record::StopReport& report) override;
    void recordingCanceled(const std::filesystem::path& projectFolder) override;
    void showWarning(const QString& title, const QString& message) override;
};

} // namespace daderuz::app
