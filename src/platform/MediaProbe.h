// Reads the facts of a media file that the project model and the scene
// need: its duration, the natural size and nominal frame rate of its first
// video track, and whether it has video and audio.
//
// Lifecycle: create() gives the backend of this platform (FFmpeg); probe()
// opens the file, reads its headers and closes it again. A file that cannot
// be opened or is not media fails with the domain "MediaProbe" and the
// backend's error code. Thread-safe: probe() keeps no state between calls.
#pragma once

#include "base/Result.h"

#include <filesystem>
#include <memory>

namespace daderuz::platform {

struct MediaInfo {
    double durationSec = 0; // length of the whole file
    bool hasVideo = false;
    bool hasAudio = false;
    int videoWidth = 0; // first video track; 0 without video
    int videoHeight = 0;
    // Frames per second of the first video track as the container states it:
    // the average rate (the recorder writes a variable rate), else the
    // stream's base rate; 0 without video or when neither is known.
    double videoFrameRate = 0;

    friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

class MediaProbe {
public:
    static constexpr const char* kDomain = "MediaProbe";

    virtual ~MediaProbe() = default;
    [[nodiscard]] virtual base::Result<MediaInfo> probe(const std::filesystem::path& file) const = 0;

    // The platform's backend.
    static std::shared_ptr<MediaProbe> create();
};

} // namespace daderuz::platform
