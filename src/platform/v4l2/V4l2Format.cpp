/*
 * Picks the format to open a camera with from the options the device offers. rateOf reduces each
 * option's list of rates to one rate. chooseCameraFormat turns every usable option into a choice
 * and keeps two winners by the same ranking: the best of all, and the best 16:9 choice within
 * 1280x720. It returns the 16:9 winner when there is one.
 */
#include "platform/v4l2/V4l2Format.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace daderuz::platform::v4l2 {

namespace {

// The rate of an option: the highest up to 30 fps, else the lowest.
std::optional<double> rateOf(const CameraFormatOption& option)
{
    std::optional<double> best;
    std::optional<double> lowest;
    for (double r : option.frameRates) {
        // Rates that are not finite or not positive are ignored. The 0.01 margin lets a rate just
        // above 30 count as 30. For example, {60, 30, 15} gives 30, and {60, 50} gives 50.
        if (!std::isfinite(r) || r <= 0)
            continue;
        if (r <= kHighFrameRate + 0.01 && (!best || r > *best))
            best = r;
        if (!lowest || r < *lowest)
            lowest = r;
    }
    return best ? best : lowest;
}

} // namespace

std::optional<CameraFormatChoice> chooseCameraFormat(const std::vector<CameraFormatOption>& options)
{
    std::optional<CameraFormatChoice> bestWide; // 16:9, at most 1280x720
    std::optional<CameraFormatChoice> bestAny;
    // Choices are compared as a tuple: pixel count first, then rate, then MJPEG over YUYV.
    const auto rank = [](const CameraFormatChoice& c) {
        return std::make_tuple(static_cast<int64_t>(c.width) * c.height, c.frameRate,
                               c.pixelFormat == CameraPixelFormat::mjpeg ? 1 : 0);
    };
    for (const CameraFormatOption& option : options) {
        const auto rate = rateOf(option);
        if (option.width <= 0 || option.height <= 0 || !rate)
            continue;
        const CameraFormatChoice choice{option.pixelFormat, option.width, option.height, *rate};
        if (!bestAny || rank(choice) > rank(*bestAny))
            bestAny = choice;
        // An exact 16:9 test in integers: 1280*9 == 720*16 passes, while 1280x800 fails.
        const bool wide = static_cast<int64_t>(option.width) * 9 == static_cast<int64_t>(option.height) * 16;
        if (wide && option.width <= kHighWidth && option.height <= kHighHeight &&
            (!bestWide || rank(choice) > rank(*bestWide)))
            bestWide = choice;
    }
    return bestWide ? bestWide : bestAny;
}

} // namespace daderuz::platform::v4l2
