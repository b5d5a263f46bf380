// What the media readers share: the first stream of one kind in a file with
// its decoder opened, and the one loop that decodes a stream.
//
// The loop's policy, the same for every reader (the preview's video and
// audio, the export's movie and sound readers):
//  - The decoder asks for input (EAGAIN): the next packet of the stream is
//    read and sent; packets of other streams are dropped.
//  - The decoder is full (sending gives EAGAIN): the packet waits and is sent
//    again once the next frame was taken out; nothing is dropped.
//  - The demuxer's end: the end is sent to the decoder, its remaining frames
//    still come out, and its own end is the end of the stream (so is a
//    decoder that asks for input after the end). An empty stream simply ends.
//  - Damage stops the stream: a packet the decoder refuses (invalid data or
//    any other error), a packet the demuxer could read only in part (a file
//    cut inside a frame), a read error other than the end, a frame the
//    decoder fails on. The frames before the damage still come out (the
//    decoder is drained of what it holds, as at the end), none at or after
//    it: a decoder with frame threads reports an error late, so the damage
//    counts from the earliest packet still inside the decoder. Then the
//    damage is a DecodeFault naming what failed and where, and every later
//    call gives the same fault until restart() (after a seek or a rewind).
//    Damage the decoder conceals and does not report passes as decoded.
//  - A picture stream whose last packet was cut (the file ends inside it: a
//    crash or a full disk while the recorder wrote it) ends at its last whole
//    picture, as if the file ended there: the pictures before come out and
//    then the stream ends without a fault (cutAtEnd() says where). A sound
//    stream keeps such a cut as its fault, which its readers report as the
//    reason their sound ended.
//
// Not thread-safe: the reader owning it uses it from one thread at a time.
#pragma once

#include "base/Result.h"
#include "platform/VideoFrame.h"
#include "platform/ffmpeg/FfmpegHandles.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::platform::ffmpeg {

struct OpenedStream {
    InputContextPtr input;
    CodecContextPtr decoder;
    int streamIndex = -1;
};

// `decoderThreads`: 0 lets the decoder choose; frame and slice threads.
[[nodiscard]] base::Result<OpenedStream> openStreamDecoder(
    const std::filesystem::path& file, AVMediaType type, int decoderThreads, const char* domain);

// The matrix and range a decoded picture was made with; untagged pictures
// follow the usual convention (HD sizes BT.709, smaller ones BT.601).
[[nodiscard]] ColorMatrix matrixOf(const AVFrame* frame);
[[nodiscard]] ColorRange rangeOf(const AVFrame* frame);

// The time of a decoded picture in seconds: its best-effort time stamp, else
// its pts, else one `stepSec` after the picture before it (`previousSec`
// below 0: none yet, the picture stands at 0).
[[nodiscard]] double frameTimeSec(const AVFrame* frame, AVRational timeBase, double previousSec, double stepSec);

// Why a stream stopped before its end.
struct DecodeFault {
    enum class Kind {
        readFailed,   // the demuxer failed other than at the end
        cutShort,     // a packet ends early: the file was cut inside it
        damaged,      // the decoder refused a packet or failed on a frame
    };
    Kind kind = Kind::damaged;
    int err = 0;        // FFmpeg's code (AVERROR_INVALIDDATA for a cut packet)
    double atSec = -1;  // time of the packet at fault; below 0 when unknown

    // "a packet cut short at 1.20 s (Invalid data found when processing input)"
    [[nodiscard]] std::string describe() const;
};

class DecodeLoop {
public:
    // `input`, `decoder` belong to the reader and outlive the loop.
    DecodeLoop(AVFormatContext* input, AVCodecContext* decoder, int streamIndex);

    // The stream's next frame into `frame` (true) or its end (false).
    [[nodiscard]] std::expected<bool, DecodeFault> next(AVFrame* frame);
    // After the reader sought: flushes the decoder and forgets the end, the
    // fault and the waiting packet.
    void restart();
    // The decoder gave its last frame.
    [[nodiscard]] bool ended() const { return m_ended; }
    // A picture stream that ended at a packet cut by the file's end: where.
    [[nodiscard]] const std::optional<DecodeFault>& cutAtEnd() const { return m_cutAtEnd; }

private:
    [[nodiscard]] std::unexpected<DecodeFault> fault(DecodeFault::Kind kind, int err, int64_t pts);
    // Damage in the input: the decoder gives what it holds first.
    void drainBefore(DecodeFault::Kind kind, int err, int64_t pts);
    // Reads on after a packet cut short: true when no packet of the stream
    // follows (the file ends there).
    [[nodiscard]] bool nothingFollows();

    AVFormatContext* m_input;
    AVCodecContext* m_decoder;
    const int m_streamIndex;
    PacketPtr m_packet;
    bool m_packetWaiting = false; // m_packet was refused while the decoder was full
    bool m_inputEnded = false;    // the end was sent to the decoder
    bool m_ended = false;
    std::vector<int64_t> m_inside;       // times of the packets sent whose frames are still inside
    std::optional<DecodeFault> m_damage; // met, given once the decoder is drained
    int64_t m_damagePts = AV_NOPTS_VALUE; // frames from here on are dropped while draining
    std::optional<DecodeFault> m_fault;  // given
    const bool m_picturesEndAtCut;       // a picture stream: a cut at the file's end is its end
    bool m_damageIsEnd = false;          // m_damage is such a cut: the stream ends once drained
    std::optional<DecodeFault> m_cutAtEnd;
};

} // namespace daderuz::platform::ffmpeg
