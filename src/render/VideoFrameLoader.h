// The screen movie of a project for the live preview, moved by exact seeks:
// a new loader stands at time 0, like a player that was just opened;
// seek(t) asks for the picture on screen at t (the last frame at or before
// t), copyFrame() gives the picture of the latest seek once it has been
// decoded. The preview never plays the movie; it seeks it for every time the
// editor shows.
//
// Decoding runs on the loader's own thread ("previewVideoDecoder"): a seek
// only records the time and wakes it; the thread serves the newest time
// asked for (older requests are dropped), tells the frame-arrived handler,
// then decodes a few frames ahead of that time (a bounded run, kept with a
// few frames behind it), so playback and small steps either way are served
// without touching the file.
//
// A movie that does not exist gives a loader that never yields a frame,
// without an error; one that exists but cannot be opened or decoded logs
// the reason in the project's log once and yields no more frames.
//
// Threading: seek, copyFrame, createTexture and the accessors are main
// thread only (any one thread); the frame-arrived handler runs on the
// loader's thread and must only hop elsewhere. The destructor stops and
// joins the thread.
#pragma once

#include "base/Log.h"
#include "platform/SeekableVideoSource.h"
#include "project/VideoConfig.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace daderuz::render {

class VideoFrameLoader {
public:
    // The screen movie: FilePaths.videoURL, else "recorded_output.mp4" in
    // the project folder.
    explicit VideoFrameLoader(std::shared_ptr<project::VideoConfig> config);
    virtual ~VideoFrameLoader();
    VideoFrameLoader(const VideoFrameLoader&) = delete;
    VideoFrameLoader& operator=(const VideoFrameLoader&) = delete;

    // Frames decoded ahead of the latest time asked for.
    static constexpr int kFramesAhead = 8;

    // Asks for the picture at `timeSec` (exact; the newest request wins).
    void seek(double timeSec);
    // The time of the latest seek (0 before any).
    [[nodiscard]] double currentTime() const;
    // The picture for the latest seek, once decoded; nothing before.
    [[nodiscard]] std::optional<platform::VideoFrame> copyFrame() const;
    // True once the latest seek is answered, or when no frame will ever come
    // (no movie, a movie that failed): nothing more to wait for.
    [[nodiscard]] bool isSettled() const;

    // Checks that `frame` can be drawn as a texture; otherwise logs the
    // error "Failed to cmtfpb" and gives nothing (the caller keeps its
    // previous texture).
    [[nodiscard]] std::optional<platform::VideoFrame> createTexture(const platform::VideoFrame& frame) const;

    // Called on the loader's thread after a seek's picture has arrived.
    void setFrameArrivedHandler(std::function<void()> handler);

    // Seeks asked for so far (seek() calls).
    [[nodiscard]] int seekRequestCount() const;
    // Seeks in the file so far (the thread's own; a measure for tests and
    // benchmarks).
    [[nodiscard]] int fileSeekCount() const;

    [[nodiscard]] const std::filesystem::path& movieFile() const { return m_file; }

protected:
    VideoFrameLoader(std::shared_ptr<project::VideoConfig> config, std::filesystem::path file);

    const std::shared_ptr<project::VideoConfig> m_config;
    const base::ProjectLogSinkPtr m_currentLogger;

private:
    void run();
    void start();

    const std::filesystem::path m_file;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_dead = false;          // no frame will ever come
    uint64_t m_requested = 1;     // generation of the latest seek; a new loader stands at time 0
    uint64_t m_served = 0;        // generation of m_frame
    double m_requestedTime = 0;
    std::optional<platform::VideoFrame> m_frame;
    std::function<void()> m_onFrameArrived;
    int m_fileSeeks = 0;
    int m_seekRequests = 0;

    std::thread m_thread; // last: started once the fields above exist
};

} // namespace daderuz::render
