/*
 * Decodes one movie on its own thread for a preview driven by seeks. Each seek bumps a request
 * generation under the mutex and wakes the thread. The thread decodes the newest requested time
 * with the lock released and keeps the result only if no newer request came meanwhile. It then
 * calls the frame-arrived handler and decodes ahead. copyFrame and isSettled compare the served
 * generation with the requested one, so a picture from an older seek is never handed out.
 */
#include "render/VideoFrameLoader.h"

#include "base/Log.h"
#include "project/ProjectManager.h"

#include <pthread.h>

namespace daderuz::render {

namespace {

std::filesystem::path screenMovie(const project::VideoConfig& config)
{
    const auto& paths = config.filePaths();
    return paths.videoURL().value_or(paths.projectDirectory() / "recorded_output.mp4");
}

} // namespace

VideoFrameLoader::VideoFrameLoader(std::shared_ptr<project::VideoConfig> config)
    : VideoFrameLoader(config, screenMovie(*config))
{
}

// Members initialise in declaration order, so m_config is already set when the logger is looked up
// from its project directory; the thread starts only in the body, once every field exists.
VideoFrameLoader::VideoFrameLoader(std::shared_ptr<project::VideoConfig> config, std::filesystem::path file)
    : m_config(std::move(config))
    , m_currentLogger(project::ProjectManager::shared().projectLogger(m_config->filePaths().projectDirectory()))
    , m_file(std::move(file))
{
    start();
}

VideoFrameLoader::~VideoFrameLoader()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the thread cannot miss it between checking its wait predicate and
        // sleeping; a decode already running finishes before the join returns.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void VideoFrameLoader::start()
{
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "previewVideoDec");
        run();
    });
}

void VideoFrameLoader::seek(double timeSec)
{
    {
        std::lock_guard lock(m_mutex);
        m_requestedTime = timeSec;
        ++m_requested;
        ++m_seekRequests;
    }
    m_wake.notify_all();
}

double VideoFrameLoader::currentTime() const
{
    std::lock_guard lock(m_mutex);
    return m_requestedTime;
}

std::optional<platform::VideoFrame> VideoFrameLoader::copyFrame() const
{
    std::lock_guard lock(m_mutex);
    if (m_served != m_requested)
        return std::nullopt;
    return m_frame;
}

bool VideoFrameLoader::isSettled() const
{
    std::lock_guard lock(m_mutex);
    return m_dead || m_served == m_requested;
}

void VideoFrameLoader::setFrameArrivedHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_onFrameArrived = std::move(handler);
}

int VideoFrameLoader::seekRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_seekRequests;
}

int VideoFrameLoader::fileSeekCount() const
{
    std::lock_guard lock(m_mutex);
    return m_fileSeeks;
}

std::optional<platform::VideoFrame> VideoFrameLoader::createTexture(const platform::VideoFrame& frame) const
{
    const int planes = frame.layout == platform::PixelLayout::nv12 ? 2 : 3;
    bool usable = frame.width > 0 && frame.height > 0 && frame.owner;
    for (int i = 0; usable && i < planes; ++i)
        usable = frame.planes[i] != nullptr && frame.strides[i] >= (i == 0 ? frame.width : (frame.width + 1) / 2);
    if (!usable) {
        PLOGE(m_currentLogger, "Failed to cmtfpb");
        return std::nullopt;
    }
    return frame;
}

void VideoFrameLoader::run()
{
    std::unique_ptr<platform::SeekableVideoSource> source;
    std::error_code ec;
    // A missing file, or an error while checking for it, leaves no source and writes no log line,
    // so the loader is dead from the start.
    if (std::filesystem::exists(m_file, ec)) {
        auto opened = platform::openSeekableVideoSource(m_file);
        if (opened)
            source = std::move(*opened);
        else
            PLOGE(m_currentLogger, "Cannot open the movie for the preview: {}", opened.error().describe());
    }
    std::unique_lock lock(m_mutex);
    if (!source)
        m_dead = true;
    double aheadOf = -1; // time of the last answer: decode ahead of it
    bool aheadDone = true;
    // m_requested starts one above m_served, so the first pass decodes time 0 without any seek.
    while (!m_stop) {
        if (source && m_served != m_requested) {
            const uint64_t generation = m_requested;
            const double time = m_requestedTime;
            lock.unlock();
            auto frame = source->frameAt(time);
            const int seeks = source->seekCount();
            lock.lock();
            m_fileSeeks = seeks;
            if (!frame) {
                PLOGE(m_currentLogger, "Cannot decode the movie for the preview: {}", frame.error().describe());
                source.reset();
                m_dead = true;
            } else if (generation == m_requested) {
                m_frame = std::move(*frame);
                m_served = generation;
                aheadOf = time;
                aheadDone = false;
                // Copied and called with the lock released, so the handler may call back into the
                // loader without deadlock.
                auto handler = m_onFrameArrived;
                lock.unlock();
                if (handler)
                    handler();
                lock.lock();
            }
            // After a failure the handler still runs, so whoever waits learns that isSettled is
            // now true.
            if (m_dead) {
                auto handler = m_onFrameArrived;
                lock.unlock();
                if (handler)
                    handler();
                lock.lock();
            }
            continue;
        }
        if (source && !aheadDone) {
            lock.unlock();
            auto more = source->decodeAhead(aheadOf, kFramesAhead);
            lock.lock();
            // Read-ahead ends when the source reports nothing more or fails; each call returns to
            // the top of the loop, so a new seek is served before the next call.
            aheadDone = !more || !*more;
            continue;
        }
        m_wake.wait(lock, [&] { return m_stop || (source && m_served != m_requested); });
    }
}

} // namespace daderuz::render
