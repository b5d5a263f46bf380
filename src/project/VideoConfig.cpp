/*
 * Implements the getters, setters and updaters of VideoConfig and of its FilePaths. Each getter
 * copies one field out under its owner's mutex, and each setter stores one field under it.
 * FilePaths and VideoConfig lock separate mutexes, so a path read never waits on a config update.
 * Each updater writes through change(), which returns the logger read under the same lock, and
 * logs only after the lock is released. A frame count uses the rate held at that moment, so
 * updateFPS must run before updateDuration for the count to follow the new rate.
 */
#include "project/VideoConfig.h"

#include "base/DecimalText.h"

#include <QStandardPaths>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace daderuz::project {

namespace {

using base::decimalText;

// When Qt reports no Documents location, this falls back to $HOME, and to "/" when HOME is unset
// or empty, so the starting project folder is never an empty path.
std::filesystem::path documentsFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty())
        return std::filesystem::path(docs.toStdString());
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/");
}

// Returns a copy taken while the lock is held, so a caller never sees a field that another thread
// is halfway through writing.
template <class T>
T locked(std::mutex& m, const T& field)
{
    std::lock_guard lock(m);
    return field;
}

// Takes the value by copy and moves it in under the lock, so any copying of a path happens before
// the lock is taken.
template <class T>
void store(std::mutex& m, T& field, T value)
{
    std::lock_guard lock(m);
    field = std::move(value);
}

} // namespace

// ---- FilePaths ----

VideoConfig::FilePaths::FilePaths() : m_projectDirectory(documentsFolder()) {}

using Path = VideoConfig::FilePaths::Path;

Path VideoConfig::FilePaths::projectDirectory() const { return locked(m_mutex, m_projectDirectory); }
std::optional<Path> VideoConfig::FilePaths::videoURL() const { return locked(m_mutex, m_videoURL); }
std::optional<Path> VideoConfig::FilePaths::cameraVideoURL() const { return locked(m_mutex, m_cameraVideoURL); }
std::optional<Path> VideoConfig::FilePaths::mouseDataURL() const { return locked(m_mutex, m_mouseDataURL); }
std::optional<Path> VideoConfig::FilePaths::microphoneAudioURL() const { return locked(m_mutex, m_microphoneAudioURL); }
std::optional<Path> VideoConfig::FilePaths::systemAudioURL() const { return locked(m_mutex, m_systemAudioURL); }
std::optional<Path> VideoConfig::FilePaths::keyboardDataURL() const { return locked(m_mutex, m_keyboardDataURL); }

void VideoConfig::FilePaths::setVideoURL(std::optional<Path> url) { store(m_mutex, m_videoURL, std::move(url)); }
void VideoConfig::FilePaths::setCameraVideoURL(std::optional<Path> url)
{
    store(m_mutex, m_cameraVideoURL, std::move(url));
}
void VideoConfig::FilePaths::setMouseDataURL(std::optional<Path> url)
{
    store(m_mutex, m_mouseDataURL, std::move(url));
}
void VideoConfig::FilePaths::setMicrophoneAudioURL(std::optional<Path> url)
{
    store(m_mutex, m_microphoneAudioURL, std::move(url));
}
void VideoConfig::FilePaths::setSystemAudioURL(std::optional<Path> url)
{
    store(m_mutex, m_systemAudioURL, std::move(url));
}
void VideoConfig::FilePaths::setKeyboardDataURL(std::optional<Path> url)
{
    store(m_mutex, m_keyboardDataURL, std::move(url));
}

// All six file locations are cleared in the same locked section as the folder change, so no reader
// can pair the new folder with a file from the old one.
void VideoConfig::FilePaths::setProjectDirectory(const Path& folder)
{
    std::lock_guard lock(m_mutex);
    m_projectDirectory = folder;
    m_videoURL.reset();
    m_cameraVideoURL.reset();
    m_mouseDataURL.reset();
    m_microphoneAudioURL.reset();
    m_systemAudioURL.reset();
    m_keyboardDataURL.reset();
}

// ---- VideoConfig ----

double VideoConfig::inputWidth() const { return locked(m_mutex, m_inputWidth); }
double VideoConfig::inputHeight() const { return locked(m_mutex, m_inputHeight); }
double VideoConfig::fps() const { return locked(m_mutex, m_fps); }
double VideoConfig::renderFps() const { return locked(m_mutex, m_renderFps); }
VideoResolution VideoConfig::resolution() const { return locked(m_mutex, m_resolution); }
double VideoConfig::duration() const { return locked(m_mutex, m_duration); }
std::int64_t VideoConfig::totalFrames() const { return locked(m_mutex, m_totalFrames); }
double VideoConfig::cameraInputWidth() const { return locked(m_mutex, m_cameraInputWidth); }
double VideoConfig::cameraInputHeight() const { return locked(m_mutex, m_cameraInputHeight); }
double VideoConfig::cameraFps() const { return locked(m_mutex, m_cameraFps); }
double VideoConfig::cameraDuration() const { return locked(m_mutex, m_cameraDuration); }
std::int64_t VideoConfig::cameraTotalFrames() const { return locked(m_mutex, m_cameraTotalFrames); }

std::optional<StreamType> VideoConfig::streamType() const { return locked(m_mutex, m_streamType); }
// Goes through change() only to take the lock, and drops the returned logger, so stream type and
// area changes are never logged.
void VideoConfig::setStreamType(std::optional<StreamType> type)
{
    (void)change([&] { m_streamType = type; });
}

std::optional<QRectF> VideoConfig::area() const { return locked(m_mutex, m_area); }
void VideoConfig::setArea(std::optional<QRectF> area)
{
    (void)change([&] { m_area = area; });
}

base::ProjectLogSinkPtr VideoConfig::currentLogger() const { return locked(m_mutex, m_currentLogger); }
void VideoConfig::setCurrentLogger(base::ProjectLogSinkPtr logger)
{
    std::lock_guard lock(m_mutex);
    m_currentLogger = std::move(logger);
}

std::int64_t VideoConfig::frameCount(double duration, double fps)
{
    const double frames = std::ceil(duration * fps);
    // A NaN or infinite product (a NaN duration, or 0 × infinity) gives 0, and so do zero and
    // negative products.
    if (!std::isfinite(frames) || frames <= 0)
        return 0;
    // The limit rounds to 2^63 as a double, so any product at or above it saturates here rather
    // than reaching a cast that cannot represent it.
    if (frames >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(frames);
}

// The logger is taken under the lock and used after it, so a slow log never
// holds up another thread's read.
void VideoConfig::updateInputSize(double width, double height)
{
    // The resolution is replaced in the same locked section as the size, which keeps it equal to
    // the input size for every reader.
    const auto logger = change([&] {
        m_inputWidth = width;
        m_inputHeight = height;
        m_resolution = VideoResolution::custom(width, height);
    });
    // Without a logger the update still applies and only the logging is skipped.
    if (!logger)
        return;
    PLOGV(logger, "Updated input size: {} x {}", decimalText(width), decimalText(height));
    PLOGV(logger, "Updated output resolution: ({}, {})", decimalText(width), decimalText(height));
}

void VideoConfig::updateFPS(double fps)
{
    // A new rate does not recount totalFrames, which keeps the rate from the last updateDuration
    // until the duration is set again.
    if (const auto logger = change([&] { m_fps = fps; }))
        PLOGV(logger, "Updated FPS: {}", decimalText(fps));
}

void VideoConfig::updateRenderFPS(double fps)
{
    if (const auto logger = change([&] { m_renderFps = fps; }))
        PLOGV(logger, "Updated render FPS: {}", decimalText(fps));
}

void VideoConfig::updateDuration(double duration)
{
    // The count is copied out inside the lambda, so the log reports what was stored and not a
    // later value written by another thread.
    std::int64_t frames = 0;
    const auto logger = change([&] {
        m_duration = duration;
        // Reads m_fps under the same lock as the write; at 30 fps a duration of 2.01 gives
        // ceil(60.3) = 61 frames.
        m_totalFrames = frames = frameCount(duration, m_fps);
    });
    if (!logger)
        return;
    PLOGV(logger, "Updated duration: {}s", decimalText(duration));
    PLOGV(logger, "Updated total frames: {}", frames);
}

void VideoConfig::updateCameraInputSize(double width, double height)
{
    const auto logger = change([&] {
        m_cameraInputWidth = width;
        m_cameraInputHeight = height;
    });
    if (logger)
        PLOGV(logger, "Updated camera input size: {} x {}", decimalText(width), decimalText(height));
}

void VideoConfig::updateCameraFPS(double fps)
{
    if (const auto logger = change([&] { m_cameraFps = fps; }))
        PLOGV(logger, "Updated camera FPS: {}", decimalText(fps));
}

void VideoConfig::updateCameraDuration(double duration)
{
    std::int64_t frames = 0;
    const auto logger = change([&] {
        m_cameraDuration = duration;
        // Counts with the camera's own rate (30 by default), not the screen rate.
        m_cameraTotalFrames = frames = frameCount(duration, m_cameraFps);
    });
    if (!logger)
        return;
    PLOGV(logger, "Updated camera duration: {}s", decimalText(duration));
    PLOGV(logger, "Updated camera total frames: {}", frames);
}

} // namespace daderuz::project
