// The preparation of a capture: which display to record (the one showing the
// recording control bar), which windows to leave out, how large the captured
// picture is, how large the movie may be, and the rate and format of the
// frames. setupStreamConfiguration() is the recording start's step that makes
// the capture stream's filter and configuration.
//
// Blocking, never on the main thread. The form with a capture target waits for
// nothing else; the form without one hops to the main thread and waits there
// for the control bar's display and our windows (controlBarCaptureTarget()).
// Its error lines go to the project's log and only while the engine holds one.
#pragma once

#include "base/Log.h"
#include "platform/CaptureStream.h"
#include "record/RecordEngineHost.h"
#include "record/RecordingConfig.h"

#include <optional>

namespace daderuz::record {

struct StreamSetup {
    platform::StreamConfiguration configuration;
    double pointToPixelScale = 1.0; // display points to output pixels; 1 for window and application
    platform::ContentFilter filter;
    double captureWidth = 0;  // pixels of the whole display
    double captureHeight = 0;
    int scaleFactor = 1; // the display's pixels per point
};

// Prints "resolution: <width> <height> <scale>" on standard output. None when
// the target's display or its filter cannot be found.
[[nodiscard]] std::optional<StreamSetup> setupStreamConfiguration(const RecordingConfig& recordingConfig,
                                                                  const CaptureTarget& target,
                                                                  const base::ProjectLogSinkPtr& logger);
// The same for the display showing the recording control bar; none without it.
[[nodiscard]] std::optional<StreamSetup> setupStreamConfiguration(const RecordingConfig& recordingConfig,
                                                                  const base::ProjectLogSinkPtr& logger);

} // namespace daderuz::record
