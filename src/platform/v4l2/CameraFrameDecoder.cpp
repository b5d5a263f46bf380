/*
 * Converts the bytes of one captured camera frame into a QImage of the size given at construction,
 * in Format_RGB32. YUYV bytes go straight to a libswscale scaler. MJPEG bytes are first decoded by
 * a libavcodec decoder that the constructor opens once, and the decoded planes then go through the
 * same scaler. All libav objects live in a private State that the decoder owns, so the frame, the
 * packet and the scaler are reused across calls to decode instead of being made for each frame.
 */
#include "platform/v4l2/CameraFrameDecoder.h"

#include "platform/CameraCapture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace daderuz::platform::v4l2 {

namespace {

// These deleters let unique_ptr release libav objects through their own free functions, which take
// the address of the pointer.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Every decoding error is reported as captureFailed in the camera error domain; only the message
// differs.
std::unexpected<base::Error> decodeFailure(std::string message)
{
    return base::fail(kCameraErrorDomain, static_cast<int>(CameraErrorCode::captureFailed), std::move(message));
}

} // namespace

struct CameraFrameDecoder::State {
    CameraPixelFormat format;
    int width;
    int height;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec;
    // The frame and the packet are allocated once with the State and reused for each frame. decode
    // clears the packet's data and unrefs the frame after each call, so neither holds frame data
    // between calls.
    std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    SwsContext* scaler = nullptr; // sws_getCachedContext keeps it for the same input
    ~State() { sws_freeContext(scaler); }

    base::Result<QImage> convert(const uint8_t* const planes[], const int strides[], AVPixelFormat from, int w, int h)
    {
        // The source size and format come from the input, while the target is always the size
        // given at construction in BGR0, the byte order of Format_RGB32 on little-endian machines.
        // A decoded MJPEG picture of another size is therefore scaled to fit.
        scaler = sws_getCachedContext(scaler, w, h, from, width, height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr,
                                      nullptr, nullptr);
        if (!scaler)
            return decodeFailure("cannot convert the camera's pictures");
        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull())
            return decodeFailure("out of memory");
        // The packed output has a single plane, and the unused entries stay null or zero because
        // sws_scale takes four.
        uint8_t* out[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int outStrides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        // The slice runs from row 0 to h, which is the whole source picture.
        sws_scale(scaler, planes, strides, 0, h, out, outStrides);
        return image;
    }
};

// For YUYV nothing is opened. For MJPEG, a failure to find or open the decoder leaves codec empty,
// and decode then reports the error on each frame instead of construction failing.
CameraFrameDecoder::CameraFrameDecoder(CameraPixelFormat format, int width, int height)
    : m_state(std::make_unique<State>())
{
    m_state->format = format;
    m_state->width = width;
    m_state->height = height;
    if (format == CameraPixelFormat::mjpeg) {
        if (const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG)) {
            m_state->codec.reset(avcodec_alloc_context3(codec));
            if (m_state->codec && avcodec_open2(m_state->codec.get(), codec, nullptr) < 0)
                m_state->codec.reset();
        }
    }
}

CameraFrameDecoder::~CameraFrameDecoder() = default;

base::Result<QImage> CameraFrameDecoder::decode(const uint8_t* data, size_t bytes)
{
    State& s = *m_state;
    if (!data || bytes == 0)
        return decodeFailure("an empty camera frame");
    if (s.format == CameraPixelFormat::yuyv) {
        // YUYV packs two bytes per pixel, so 640x480 needs 640*480*2 = 614400 bytes. Extra bytes
        // are ignored and fewer are an error.
        const size_t needed = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 2;
        if (bytes < needed)
            return decodeFailure("a short camera frame: " + std::to_string(bytes) + " of " + std::to_string(needed) +
                                 " bytes");
        const uint8_t* planes[4] = {data, nullptr, nullptr, nullptr};
        // The input is one packed plane whose rows are exactly width*2 bytes; no row padding is
        // assumed.
        const int strides[4] = {s.width * 2, 0, 0, 0};
        return s.convert(planes, strides, AV_PIX_FMT_YUYV422, s.width, s.height);
    }
    if (!s.codec)
        return decodeFailure("no MJPEG decoder is available");
    s.packet->data = const_cast<uint8_t*>(data); // the decoder only reads it
    s.packet->size = static_cast<int>(bytes);
    // One packet is expected to give one picture. The packet is cleared right after sending, so it
    // does not point at the caller's buffer once decode returns.
    int err = avcodec_send_packet(s.codec.get(), s.packet.get());
    s.packet->data = nullptr;
    s.packet->size = 0;
    if (err >= 0)
        err = avcodec_receive_frame(s.codec.get(), s.frame.get());
    // Flushing drops whatever state the bad frame left in the decoder, so the next frame is
    // decoded from a clean start.
    if (err < 0) {
        avcodec_flush_buffers(s.codec.get());
        return decodeFailure("a camera frame cannot be decoded");
    }
    auto image = s.convert(s.frame->data, s.frame->linesize, static_cast<AVPixelFormat>(s.frame->format),
                           s.frame->width, s.frame->height);
    // The frame's buffers are released after conversion, because the image holds its own converted
    // pixels.
    av_frame_unref(s.frame.get());
    return image;
}

} // namespace daderuz::platform::v4l2
