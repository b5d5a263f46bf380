/*
 * Prepares a capture stream for a recording: it reads the display's scale factor, gets the display
 * filter and the whole display's pixel size from SCContext, and sets the output size and
 * point-to-pixel scale according to the stream type through the resolution limits. It then prints
 * the chosen resolution on standard output and fills in the frame interval, pixel format, queue
 * depth and cursor. The form without a target fetches the control bar's target on the main thread
 * and delegates to the form with one.
 */
#include "record/StreamSetup.h"

#include "base/MainThread.h"
#include "base/SettingsKeys.h"
#include "project/Resolution.h"
#include "record/CaptureEnvironment.h"
#include "record/SCContext.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

namespace daderuz::record {

namespace {

// A double as the engine's lines show it: whole numbers keep their ".0".
std::string decimal(double v)
{
    // fmt's "{}" prints the shortest form that reads back the same value, so 2.0 prints as "2" and
    // becomes "2.0"; 1.5 and exponent forms such as "1e+20" stay as they are.
    std::string text = fmt::format("{}", v);
    if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::optional<StreamSetup> setupStreamConfiguration(const RecordingConfig& recordingConfig,
                                                    const base::ProjectLogSinkPtr& logger)
{
    std::optional<CaptureTarget> target;
    // Blocks until the main thread has answered.
    base::runOnMainAndWait([&] { target = controlBarCaptureTarget(); });
    if (!target) {
        if (logger)
            PLOGE(logger, "Failed to get display ID");
        return std::nullopt;
    }
    return setupStreamConfiguration(recordingConfig, *target, logger);
}

std::optional<StreamSetup> setupStreamConfiguration(const RecordingConfig& recordingConfig,
                                                    const CaptureTarget& target,
                                                    const base::ProjectLogSinkPtr& logger)
{
    StreamSetup setup;
    platform::StreamConfiguration& configuration = setup.configuration;
    const std::optional<uint32_t> displayID = target.displayID;

    const std::optional<DisplayGeometry> screen = CaptureEnvironment::shared().display(*displayID);
    if (screen) {
        // Whole pixels per point, as the display mode reports them.
        setup.scaleFactor = std::max(1, static_cast<int>(screen->scaleFactor));
        if (logger)
            PLOGV(logger, "Display scale factor: {}", setup.scaleFactor);
    } else if (logger) {
        PLOGV(logger, "Using default scale factor: 1");
    }

    auto filter = SCContext::getDisplayFilter(displayID, target.excludedWindowNumbers);
    if (!filter) {
        if (logger)
            PLOGE(logger, "Failed to create display filter");
        return std::nullopt;
    }
    setup.filter = std::move(*filter);
    const SCContext::CaptureSize size = SCContext::captureSize(*displayID, setup.filter, setup.scaleFactor);
    setup.captureWidth = size.width;
    setup.captureHeight = size.height;

    const project::Resolution resolution = project::resolutionSetting();
    switch (recordingConfig.streamType) {
    case project::StreamType::area:
        // Without an area or the display's geometry, the configuration keeps its own width and
        // height, and the scale stays 1.0.
        if (recordingConfig.area && screen) {
            // The area is bottom-left based; the source rectangle top-left based.
            const QRectF& area = *recordingConfig.area;
            // Flipping y on a display 1080 points high, an area at y 100 with height 200 starts at
            // top 1080 − 200 − 100 = 780.
            configuration.sourceRect =
                QRectF(area.x(), screen->frame.height() - area.height() - area.y(), area.width(), area.height());
            const auto limits = project::applyResolutionLimits(
                static_cast<int>(std::trunc(configuration.sourceRect->width() * setup.scaleFactor)),
                static_cast<int>(std::trunc(configuration.sourceRect->height() * setup.scaleFactor)),
                setup.scaleFactor, resolution);
            configuration.width = limits.width;
            configuration.height = limits.height;
            setup.pointToPixelScale = limits.scale;
        }
        break;
    case project::StreamType::screen: {
        const auto limits = project::applyResolutionLimits(size.width, size.height, setup.scaleFactor, resolution);
        configuration.width = limits.width;
        configuration.height = limits.height;
        setup.pointToPixelScale = limits.scale;
        break;
    }
    // Window and application captures leave the size alone, and pointToPixelScale stays 1.0.
    case project::StreamType::window:
    case project::StreamType::application:
        break;
    }
    fmt::print("resolution: {} {} {}\n", configuration.width, configuration.height, decimal(setup.pointToPixelScale));
    // Flushed so the line reaches the reader of standard output at once, even when that output is
    // buffered.
    std::fflush(stdout);

    // Integer nanoseconds per frame: 60 frames per second gives 1,000,000,000 / 60 = 16,666,666
    // ns.
    configuration.minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000 / base::Defaults::frameRate());
    configuration.pixelFormat = platform::PixelFormat::bgra;
    configuration.queueDepth = 5;
    configuration.showsCursor = false;
    return setup;
}

} // namespace daderuz::record
