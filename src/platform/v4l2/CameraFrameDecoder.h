// Turns the bytes of one camera frame, MJPEG or YUYV (4:2:2, Y0 U Y1 V), into
// a picture of the frame's size in Format_RGB32, through libavcodec (MJPEG)
// and libswscale (YUYV, and the decoded MJPEG planes). The scaler is kept
// while the input format stays the same.
//
// Not thread-safe: one decoder per capture thread.
#pragma once

#include "base/Result.h"
#include "platform/v4l2/V4l2Format.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace daderuz::platform::v4l2 {

class CameraFrameDecoder {
public:
    CameraFrameDecoder(CameraPixelFormat format, int width, int height);
    ~CameraFrameDecoder();
    CameraFrameDecoder(const CameraFrameDecoder&) = delete;
    CameraFrameDecoder& operator=(const CameraFrameDecoder&) = delete;

    // A bad or short frame is an error; the decoder stays usable.
    [[nodiscard]] base::Result<QImage> decode(const uint8_t* data, size_t bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace daderuz::platform::v4l2
