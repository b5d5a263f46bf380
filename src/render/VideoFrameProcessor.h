// Reads one recorded movie (the screen or the camera movie of a project) for
// an export, and answers each request with the picture that was on screen at
// the request's time. Its clock advances by one export frame per request:
// request n stands at n ÷ targetFPS (computed from n, so no error builds up
// over a long export).
//
// The picture for time t is the last one whose time is at or before t: the
// recorder writes no picture while the screen is still, so a later picture
// must never stand in for an earlier moment. Before the first picture's time
// the first picture is given. Past the track's duration nothing is given
// (the end of the export for the screen movie); t equal to the duration
// still gets the last picture.
//
// Frames: a returned VideoFrame shares the decoder's frame through its
// `owner`; it stays valid as long as the caller holds it. The processor holds
// the current picture and the one after it (to know when the current one
// stops being current) and drops each as soon as it is passed.
//
// Messages (the frame-rate line, the duration line, the end-of-movie lines)
// go to standard output, one line each, starting with `name`.
//
// Not thread-safe: one thread at a time (the export's probe on the starting
// thread, then the thread that fetches frames).
#pragma once

#include "base/Result.h"
#include "platform/MovieReader.h"
#include "platform/VideoFrame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daderuz::render {

class VideoFrameProcessor {
public:
    VideoFrameProcessor(std::unique_ptr<platform::MovieReader> videoTrackOutput, std::string name, double originalFPS,
                        double targetFPS);

    // Takes `videoTrackOutput` as the source and starts the clock again.
    void attach(std::unique_ptr<platform::MovieReader> videoTrackOutput);

    // The clock back to 0 and the movie back to its first picture, so the
    // next request gives the first picture again.
    [[nodiscard]] base::VoidResult reset();

    // The picture for the clock's time, then the clock moves on. Nothing past
    // the end (or without a source); an error when the movie cannot be
    // decoded.
    [[nodiscard]] base::Result<std::optional<platform::VideoFrame>> nextFrame();

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] double originalFPS() const { return m_originalFPS; }
    [[nodiscard]] double targetFPS() const { return m_targetFPS; }
    [[nodiscard]] double frameRatio() const { return m_frameRatio; }
    // The time of the next request.
    [[nodiscard]] double currentTime() const;
    // The time of the picture held (0 before the first).
    [[nodiscard]] double currentFrameTime() const { return m_currentFrameTime; }
    [[nodiscard]] double videoDuration() const { return m_videoDuration; }
    [[nodiscard]] bool hasSource() const { return m_videoTrackOutput != nullptr; }

private:
    [[nodiscard]] base::VoidResult readAhead();
    void clear();

    double m_originalFPS;
    double m_targetFPS;
    double m_frameRatio;
    std::unique_ptr<platform::MovieReader> m_videoTrackOutput;
    int64_t m_requests = 0;                      // the clock: request n stands at n ÷ targetFPS
    std::optional<platform::VideoFrame> m_currentFrame;
    std::optional<platform::VideoFrame> m_following; // the picture after the current one, read ahead
    bool m_ended = false;                        // the movie has no picture after m_following
    double m_currentFrameTime = 0;
    double m_videoDuration = 0;
    std::string m_name;
};

} // namespace daderuz::render
