// ExportMovieWriter over libx264, FFmpeg's AAC encoder and the "ipod" muxer.
//
// Threads: appendPicture() converts on the caller's thread into a free pool
// frame and queues it; the "ExportEncode" thread encodes queued frames in
// order and gives each back to the pool once the next one came (the last
// one encoded is kept: a repeated picture is that frame sent again, and the
// encoder copies what it is sent). The pool has one frame more than may wait
// in the queue, for the kept one. appendAudio() encodes on the
// caller's thread. Packets of both tracks reach the muxer under m_muxMutex.
//
// Locking: m_mutex guards the pool, the queue, the finished flags, the
// times used for pacing and m_error; m_status and the counters are atomics;
// m_muxMutex guards m_output; m_audioMutex guards m_audio. The video
// encoder belongs to the encode thread.
#pragma once

#include "platform/ExportMovieWriter.h"
#include "platform/ffmpeg/AudioTrackEncoder.h"
#include "platform/ffmpeg/FfmpegHandles.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace daderuz::platform::ffmpeg {

class FfmpegExportWriter final : public ExportMovieWriter {
public:
    FfmpegExportWriter(std::filesystem::path file, const ExportVideoSettings& video,
                       const std::optional<ExportAudioSettings>& audio);
    ~FfmpegExportWriter() override;

    [[nodiscard]] const std::filesystem::path& path() const override { return m_path; }
    [[nodiscard]] Status status() const override { return m_status.load(); }
    [[nodiscard]] std::optional<base::Error> error() const override;
    [[nodiscard]] bool hasAudioTrack() const override { return m_audioSettings.has_value(); }
    [[nodiscard]] int64_t picturesEncoded() const override { return m_encoded.load(); }

    [[nodiscard]] base::VoidResult startWriting() override;
    [[nodiscard]] bool isReadyForMoreVideo() const override;
    bool waitUntilReadyForMoreVideo() override;
    [[nodiscard]] base::VoidResult appendPicture(const RgbaPicture& picture, int64_t index) override;
    [[nodiscard]] base::VoidResult appendRepeatedPicture(int64_t index) override;
    [[nodiscard]] bool isReadyForMoreAudio() const override;
    bool waitUntilReadyForMoreAudio() override;
    [[nodiscard]] base::VoidResult appendAudio(const AudioSample& sample) override;
    void markVideoFinished() override;
    void markAudioFinished() override;
    [[nodiscard]] base::VoidResult finishWriting() override;
    void cancelWriting() override;

private:
    struct Queued {
        FramePtr frame; // null: the last picture again
        int64_t pts = 0;
    };

    [[nodiscard]] base::VoidResult openEncoders();
    [[nodiscard]] base::VoidResult openFile();
    [[nodiscard]] base::VoidResult writePacket(AVPacket* packet, int streamIndex, AVRational encoderTimeBase);
    [[nodiscard]] base::VoidResult failure() const; // the stored error; call with m_mutex held
    [[nodiscard]] bool audioReadyLocked() const;
    [[nodiscard]] bool videoReadyLocked() const;
    // Checks that picture `index` is due; with m_mutex held.
    [[nodiscard]] base::VoidResult checkDue(int64_t index) const;
    void queueLocked(Queued item);
    void fail(const base::Error& error);
    void stopThread();
    void removeFile();
    void run();

    const std::filesystem::path m_path;
    const ExportVideoSettings m_video;
    const std::optional<ExportAudioSettings> m_audioSettings;

    std::atomic<Status> m_status{Status::unknown};
    std::atomic<int64_t> m_encoded{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // pool frame freed, frame queued, finished, failed
    std::optional<base::Error> m_error;
    std::vector<FramePtr> m_pool;
    std::deque<Queued> m_queue;
    bool m_videoFinished = false;
    bool m_audioFinished = false;
    bool m_stopEncoding = false;
    int64_t m_nextIndex = 0;
    bool m_anyPicture = false; // a picture was appended (one can be repeated)
    double m_videoEndSec = 0;  // end of the last appended picture
    double m_audioEndSec = 0;  // end of the last appended audio buffer
    bool m_fileRemoved = false;

    std::mutex m_muxMutex;
    OutputContextPtr m_output; // guarded by m_muxMutex after startWriting()
    bool m_headerWritten = false;
    bool m_fileCreated = false; // the file at m_path is ours to remove

    std::mutex m_audioMutex;
    std::unique_ptr<AudioTrackEncoder> m_audio; // guarded by m_audioMutex

    CodecContextPtr m_videoCodec; // the encode thread's after startWriting()
    FramePtr m_lastSent;          // the encode thread's: the last picture encoded, kept for repeats
    PacketPtr m_videoPacket;

    std::thread m_thread;
};

} // namespace daderuz::platform::ffmpeg
