// The format a V4L2 camera is opened with, standing for the "high quality"
// preset of a capture session: the largest 16:9 size up to 1280x720, else
// (no such size) the largest size the device offers. Its rate is the highest
// one offered up to 30 fps, else the lowest offered. Between equal sizes the
// higher chosen rate wins, then MJPEG (it keeps the rate at large sizes where
// YUYV is bandwidth-bound). Only MJPEG and YUYV are considered: the decoder
// reads those two.
//
// Plain functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace daderuz::platform::v4l2 {

enum class CameraPixelFormat { mjpeg, yuyv };

// One size of one pixel format, with the rates the device offers for it.
struct CameraFormatOption {
    CameraPixelFormat pixelFormat = CameraPixelFormat::mjpeg;
    int width = 0;
    int height = 0;
    std::vector<double> frameRates; // frames per second
};

struct CameraFormatChoice {
    CameraPixelFormat pixelFormat = CameraPixelFormat::mjpeg;
    int width = 0;
    int height = 0;
    double frameRate = 0;

    friend bool operator==(const CameraFormatChoice&, const CameraFormatChoice&) = default;
};

inline constexpr int kHighWidth = 1280;
inline constexpr int kHighHeight = 720;
inline constexpr double kHighFrameRate = 30.0;

// None when no option is usable (no size, or no rate).
[[nodiscard]] std::optional<CameraFormatChoice> chooseCameraFormat(const std::vector<CameraFormatOption>& options);

} // namespace daderuz::platform::v4l2
