/*
 * Opens the screen movie, which must succeed, and then the camera movie if its file exists. Each
 * is wrapped in a VideoFrameProcessor that converts from the movie's nominal rate to the export's
 * rate. Only a screen failure fails the result; any camera problem leaves cameraFrameProcessor
 * null.
 */
#include "render/ExportFrameReaders.h"

namespace daderuz::render {

base::Result<ExportFrameReaders>
ExportFrameReaders::setupVideoProcessing(const std::filesystem::path& videoURL,
                                         const std::filesystem::path& cameraVideoURL, float targetFrameRate,
                                         const base::ProjectLogSinkPtr& logger, int decoderThreads)
{
    using platform::MovieReader;
    using platform::MovieReaderError;

    ExportFrameReaders readers;
    auto screen = MovieReader::open(videoURL, decoderThreads);
    if (!screen) {
        if (screen.error().code == static_cast<int>(MovieReaderError::noVideoTrack))
            PLOGE(logger, "Error: No video track found");
        else
            PLOGE(logger, "Failed to setup video processing: {}", screen.error().message);
        return std::unexpected(screen.error());
    }
    // The movie's nominal rate, narrowed to float, is both stored and given to the processor as
    // its source rate.
    readers.mainVideoFrameRate = static_cast<float>((*screen)->info().nominalFrameRate);
    readers.frameProcessor = std::make_unique<VideoFrameProcessor>(nullptr, "mainVideoFrameProcessor",
                                                                   readers.mainVideoFrameRate, targetFrameRate);
    readers.frameProcessor->attach(std::move(*screen));

    std::error_code ec;
    // A failed existence check counts as no camera file, and the readers are returned with the
    // screen reader alone.
    if (!std::filesystem::exists(cameraVideoURL, ec))
        return readers;
    auto camera = MovieReader::open(cameraVideoURL, decoderThreads);
    if (!camera) {
        // A camera movie without a video track is left out silently. Other camera errors are
        // logged but never returned.
        if (camera.error().code != static_cast<int>(MovieReaderError::noVideoTrack))
            PLOGE(logger, "Failed to setup video processing: {}", camera.error().message);
        return readers;
    }
    readers.cameraFrameRate = static_cast<float>((*camera)->info().nominalFrameRate);
    readers.cameraFrameProcessor = std::make_unique<VideoFrameProcessor>(nullptr, "cameraVideoFrameProcessor",
                                                                         readers.cameraFrameRate, targetFrameRate);
    readers.cameraFrameProcessor->attach(std::move(*camera));
    return readers;
}

} // namespace daderuz::render
