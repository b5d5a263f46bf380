/*
 * Steps through a movie's pictures at export rate. Each nextFrame call derives its time from the
 * request count, then moves the held picture forward while the read-ahead picture is due by then.
 * readAhead keeps at most one picture beyond the current one, or marks the end. clear, called by
 * attach and reset, drops both and restarts the clock.
 */
#include "render/VideoFrameProcessor.h"

#include "base/DecimalText.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

namespace daderuz::render {

namespace {

using base::decimalText;

// Times within this of each other are the same instant (far below a frame).
constexpr double kSameTimeSec = 1e-6;

void say(const std::string& line)
{
    // One write of the whole line, flushed at once so the message shows even while stdout is
    // buffered.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

VideoFrameProcessor::VideoFrameProcessor(std::unique_ptr<platform::MovieReader> videoTrackOutput, std::string name,
                                         double originalFPS, double targetFPS)
    : m_originalFPS(originalFPS), m_targetFPS(targetFPS), m_frameRatio(targetFPS / originalFPS),
      m_videoTrackOutput(std::move(videoTrackOutput)), m_name(std::move(name))
{
    if (m_videoTrackOutput) {
        m_videoDuration = m_videoTrackOutput->info().durationSec;
        say(fmt::format("{} Video duration: {} seconds", m_name, decimalText(m_videoDuration)));
    }
    say(fmt::format("{} Frame rate conversion: {}fps -> {}fps (ratio: {})", m_name, decimalText(m_originalFPS),
                    decimalText(m_targetFPS), decimalText(m_frameRatio)));
}

void VideoFrameProcessor::clear()
{
    m_requests = 0;
    m_currentFrame.reset();
    m_following.reset();
    m_ended = false;
    m_currentFrameTime = 0;
}

void VideoFrameProcessor::attach(std::unique_ptr<platform::MovieReader> videoTrackOutput)
{
    m_videoTrackOutput = std::move(videoTrackOutput);
    clear();
    m_videoDuration = m_videoTrackOutput ? m_videoTrackOutput->info().durationSec : 0;
}

base::VoidResult VideoFrameProcessor::reset()
{
    clear();
    if (!m_videoTrackOutput)
        return {};
    // The state is cleared before the rewind, so even a failed rewind leaves the clock at 0.
    return m_videoTrackOutput->rewind();
}

double VideoFrameProcessor::currentTime() const { return static_cast<double>(m_requests) / m_targetFPS; }

base::VoidResult VideoFrameProcessor::readAhead()
{
    // Nothing is read while a following picture is held or the movie has ended, so repeated calls
    // never skip a picture.
    if (m_following || m_ended)
        return {};
    auto next = m_videoTrackOutput->nextFrame();
    if (!next)
        return std::unexpected(next.error());
    if (*next)
        m_following = std::move(*next);
    else
        m_ended = true;
    return {};
}

base::Result<std::optional<platform::VideoFrame>> VideoFrameProcessor::nextFrame()
{
    if (!m_videoTrackOutput) {
        say(m_name + " Warning: videoTrackOutput is nil");
        return std::optional<platform::VideoFrame>{};
    }
    const double t = currentTime();
    // The clock moves on even when nothing is returned; a request past the duration still counts.
    ++m_requests;
    if (t > m_videoDuration + kSameTimeSec)
        return std::optional<platform::VideoFrame>{};

    // Move on while the following picture is due by t (the first picture is
    // taken whatever its time).
    for (;;) {
        if (auto read = readAhead(); !read)
            return std::unexpected(read.error());
        // Example at 30 fps, request 3 (t = 0.1) with pictures at 0, 0.05 and 0.2: the first is
        // taken regardless, 0.05 replaces it, 0.2 stays ahead, so 0.05 is returned.
        if (!m_following || (m_currentFrame && m_following->timeSec > t + kSameTimeSec))
            break;
        m_currentFrame = std::move(m_following);
        m_following.reset();
        m_currentFrameTime = m_currentFrame->timeSec;
    }
    if (!m_currentFrame)
        return std::optional<platform::VideoFrame>{}; // a movie without pictures

    // The movie ran out before t. With a NaN duration the early return above never fires, so the
    // held picture is dropped here; otherwise the last picture is reused, with a line printed on
    // every such request.
    if (m_ended && t > m_currentFrameTime + kSameTimeSec) {
        if (std::isnan(m_videoDuration)) {
            say(fmt::format("{} No more frames available and target time {} exceeds video duration {}", m_name,
                            decimalText(t), decimalText(m_videoDuration)));
            m_currentFrame.reset();
            return std::optional<platform::VideoFrame>{};
        }
        say(fmt::format("{} No more frames available but target time {} is within video duration {}. Using last "
                        "valid frame.",
                        m_name, decimalText(t), decimalText(m_videoDuration)));
    }
    return m_currentFrame;
}

} // namespace daderuz::render
