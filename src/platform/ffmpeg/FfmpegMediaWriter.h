// MediaWriter over libavcodec/libavformat: the checks of the append calls,
// the bounded queue to the writer's threads, and those threads. A movie has
// two: the conversion thread ("MovieConvert") turns each picture into a frame
// and hands it on through a second queue to the writer's thread
// ("MovieWriter"), which encodes, writes the fragmented file (Mp4Output)
// and, when asked to finish, rewrites it as a regular file. An audio file has
// the writer's thread ("AudioWriter") alone.
//
// Locking: m_mutex guards the session bounds, the input's order and format,
// the finished flags, the completion and m_error; m_status and the counters
// are atomics. A queue's lock may be taken inside m_mutex, never around it
// (finishWriting closes the queue under it). The encoders and the output
// belong to the writer's threads once startWriting() has started them
// (VideoTrackEncoder says which part belongs to which).
#pragma once

#include "base/BoundedQueue.h"
#include "platform/MediaWriter.h"
#include "platform/ffmpeg/AudioTrackEncoder.h"
#include "platform/ffmpeg/Mp4Output.h"
#include "platform/ffmpeg/VideoTrackEncoder.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

namespace daderuz::platform::ffmpeg {

class FfmpegMediaWriter final : public MediaWriter {
public:
    FfmpegMediaWriter(std::filesystem::path file, const VideoWriterSettings& settings);
    FfmpegMediaWriter(std::filesystem::path file, const AudioWriterSettings& settings);
    // Joins the writer's thread: after finishWriting() once the file is
    // finished with everything appended, before it at once, dropping what
    // waits. From that thread itself (a completion that drops its writer)
    // the thread is let go instead: it touches nothing of the writer after
    // the completion.
    ~FfmpegMediaWriter() override;

    [[nodiscard]] const std::filesystem::path& path() const override { return m_path; }
    [[nodiscard]] Status status() const override { return m_status.load(); }
    [[nodiscard]] std::optional<base::Error> error() const override;
    [[nodiscard]] Stats stats() const override;
    [[nodiscard]] int encodedWidth() const override;
    [[nodiscard]] int encodedHeight() const override;

    [[nodiscard]] base::VoidResult startWriting() override;
    [[nodiscard]] base::VoidResult startSession(base::MediaTime sourceTime) override;
    [[nodiscard]] bool isReadyForMoreMediaData() const override;
    [[nodiscard]] base::Result<AppendOutcome> appendVideo(const VideoSample& sample) override;
    [[nodiscard]] base::Result<AppendOutcome> appendAudio(const AudioSample& sample) override;
    void endSession(base::MediaTime sourceTime) override;
    void markAsFinished() override;
    void finishWriting(Completion completion) override;

private:
    enum class Kind { movie, audio };
    struct QueuedVideo {
        VideoSample sample;
        base::MediaTime sinceStart;
    };
    struct QueuedAudio {
        AudioChunk chunk;
        base::MediaTime sinceStart;
    };
    using Item = std::variant<QueuedVideo, QueuedAudio>;
    struct ConvertedVideo {
        FramePtr frame;
        base::MediaTime sinceStart;
    };

    [[nodiscard]] base::VoidResult checkAppendable() const; // call with m_mutex held
    [[nodiscard]] base::Result<AppendOutcome> enqueue(Item item);
    void fail(const base::Error& error);
    [[nodiscard]] std::optional<base::MediaTime> endSinceStart() const;
    [[nodiscard]] base::VoidResult writePacket(AVPacket* packet);
    void run();
    void runConversion();
    void convertQueued();
    void encodeQueued();
    [[nodiscard]] base::VoidResult finalizeFile();

    const std::filesystem::path m_path;
    const Kind m_kind;
    const VideoWriterSettings m_videoSettings;
    const AudioWriterSettings m_audioSettings;

    std::atomic<Status> m_status{Status::unknown};
    std::atomic<int64_t> m_appended{0};
    std::atomic<int64_t> m_dropped{0};
    std::atomic<int64_t> m_outsideSession{0};
    std::atomic<int64_t> m_encoded{0};
    std::atomic<int64_t> m_packetsWritten{0};
    std::atomic<int64_t> m_bytesWritten{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_finishWake;
    std::optional<base::Error> m_error;
    std::optional<base::MediaTime> m_sessionStart;
    std::optional<base::MediaTime> m_sessionEnd;
    std::optional<base::MediaTime> m_lastVideoTime;
    int m_audioRate = 0;
    int m_audioChannels = 0;
    bool m_inputFinished = false;
    bool m_finishRequested = false;
    bool m_abandoned = false;
    Completion m_completion;

    std::unique_ptr<base::BoundedQueue<Item>> m_queue;
    std::unique_ptr<base::BoundedQueue<ConvertedVideo>> m_converted; // movies only
    // Owned by the writer's thread after startWriting().
    std::unique_ptr<VideoTrackEncoder> m_videoEncoder;
    std::unique_ptr<AudioTrackEncoder> m_audioEncoder;
    std::unique_ptr<Mp4Output> m_output;
    std::thread m_conversionThread; // movies only
    std::thread m_thread;
};

} // namespace daderuz::platform::ffmpeg
