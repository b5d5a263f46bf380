// A recording request: what to capture (a display or an area of it) and which
// sound sources to record with it. Plain value; thread-safe.
#pragma once

#include "platform/CameraCapture.h"
#include "project/StreamType.h"
#include "record/AudioDevice.h"

#include <QRectF>

#include <optional>

namespace daderuz::record {

struct RecordingConfig {
    project::StreamType streamType = project::StreamType::screen;
    // For `area`: points relative to the recorded display, origin at its
    // bottom-left corner, y up. Absent for a full screen.
    std::optional<QRectF> area;
    // Present when the microphone is recorded.
    std::optional<AudioDevice> microphone;
    // The camera to record; absent: no camera file.
    std::optional<platform::CameraDevice> camera;
    bool recordSystemAudio = false;
};

} // namespace daderuz::record
