// The file side of a writer: one encoded track muxed into an MP4 (movie) or
// M4A (audio) container.
//
// While recording, the file is written fragmented (an empty index up front,
// then self-contained fragments of a quarter second each), and every fragment
// is pushed to the kernel as it is written, so a killed process leaves a
// playable file. rewriteAsRegularFile() copies
// the packets of such a file into a regular MP4/M4A beside it (one index at
// the end) and renames that over the fragmented file once it is complete.
//
// Not thread-safe: one owner thread.
#pragma once

#include "base/Result.h"
#include "platform/ffmpeg/FfmpegHandles.h"

#include <filesystem>
#include <memory>

namespace daderuz::platform::ffmpeg {

enum class ContainerKind { movie, audio };

class Mp4Output {
public:
    static constexpr int64_t kFragmentMicroseconds = 250'000;

    // Creates the file (which must not exist) and writes its header. A
    // movie's track counts time in the encoder's time base.
    [[nodiscard]] static base::Result<std::unique_ptr<Mp4Output>>
    open(const std::filesystem::path& file, ContainerKind kind, const AVCodecContext* encoder);

    ~Mp4Output();
    Mp4Output(const Mp4Output&) = delete;
    Mp4Output& operator=(const Mp4Output&) = delete;

    // `packet` carries times in the encoder's time base; it is consumed.
    [[nodiscard]] base::VoidResult write(AVPacket* packet);
    // Writes the trailer and closes the file. Idempotent. When a write
    // failed (a full disk), the file is cut after its last whole fragment,
    // so what fit stays playable.
    [[nodiscard]] base::VoidResult close();

    [[nodiscard]] int64_t packetsWritten() const { return m_packets; }

private:
    Mp4Output(OutputContextPtr context, std::filesystem::path file, AVRational encoderTimeBase);

    OutputContextPtr m_context;
    std::filesystem::path m_file;
    bool m_writeFailed = false;
    AVRational m_encoderTimeBase;
    int64_t m_packets = 0;
    bool m_closed = false;
};

// Turns the fragmented file into a regular one in place (see above). On
// failure the fragmented file is left untouched and the partial copy removed.
[[nodiscard]] base::VoidResult rewriteAsRegularFile(const std::filesystem::path& file, ContainerKind kind);

// "file:" + the path, so that FFmpeg never reads a colon in a folder name as
// a protocol.
[[nodiscard]] std::string fileUrl(const std::filesystem::path& file);

} // namespace daderuz::platform::ffmpeg
