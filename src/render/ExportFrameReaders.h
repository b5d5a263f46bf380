// The frame readers of one export (the export renderer's reader set-up): the
// screen movie's reader "mainVideoFrameProcessor" and, when the project has a
// camera movie, the camera movie's reader "cameraVideoFrameProcessor", both
// at the export's frame rate.
//
// The screen movie is required: a missing video track ("Error: No video
// track found") or a movie that cannot be opened ("Failed to setup video
// processing: " + the reason) fails the set-up, and with it the export. The
// camera movie is optional: no file means no camera reader and no message; a
// camera movie without a video track means no camera reader without a
// message; one that cannot be opened is logged the same way and the export
// goes on without camera pictures.
//
// Runs on the thread that starts the export; the readers then belong to the
// caller (see VideoFrameProcessor for their threading).
#pragma once

#include "base/Log.h"
#include "base/Result.h"
#include "render/VideoFrameProcessor.h"

#include <filesystem>
#include <memory>

namespace daderuz::render {

struct ExportFrameReaders {
    std::unique_ptr<VideoFrameProcessor> frameProcessor;       // always set on success
    std::unique_ptr<VideoFrameProcessor> cameraFrameProcessor; // null without a camera movie
    float mainVideoFrameRate = 0;
    float cameraFrameRate = 0;

    // `decoderThreads`: 0 = one per core.
    [[nodiscard]] static base::Result<ExportFrameReaders>
    setupVideoProcessing(const std::filesystem::path& videoURL, const std::filesystem::path& cameraVideoURL,
                         float targetFrameRate, const base::ProjectLogSinkPtr& logger, int decoderThreads = 0);
};

} // namespace daderuz::render
