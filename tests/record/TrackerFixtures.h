// Fixtures shared by the mouse tracker tests: a recording whose state the
// test sets, cursor images made to order, and a project folder with its log.
#pragma once

#include "base/Log.h"
#include "base/ProjectLogger.h"
#include "platform/CursorImage.h"
#include "record/MouseTracker.h"

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace daderuz::record::fixtures {

inline constexpr int64_t kSecond = 1'000'000'000;

// A recording whose sources are all ready and whose screen records from
// `sessionStartNs` on, unless the test says otherwise.
class FakeRecording final : public MouseTracker::Recording {
public:
    std::atomic<bool> allReady{true};
    std::atomic<bool> screenRecording{true};
    std::atomic<int64_t> sessionStartNs{1'000'000'000};
    std::atomic<int64_t> offsetNs{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> firstFrameTime{true};

    void setMouseState(MouseTracker::SourcePhase phase) override
    {
        std::lock_guard lock(m_mutex);
        phases.push_back(phase);
    }
    void setMouseFirstFrameTime(int64_t ns) override
    {
        std::lock_guard lock(m_mutex);
        firstFrameTimes.push_back(ns);
    }
    bool allSourcesReady() override { return allReady; }
    bool screenIsRecording() override { return screenRecording; }
    int64_t sourceRecordingTimeNs() override { return sessionStartNs; }
    bool hasFirstFrameTime() override { return firstFrameTime; }
    int64_t timeOffsetNs() override { return offsetNs; }
    bool isPaused() override { return paused; }
    void mouseSourceLost(const base::Error& error) override
    {
        std::lock_guard lock(m_mutex);
        lost.push_back(error);
    }

    std::vector<MouseTracker::SourcePhase> phasesSeen()
    {
        std::lock_guard lock(m_mutex);
        return phases;
    }
    std::vector<base::Error> lostSeen()
    {
        std::lock_guard lock(m_mutex);
        return lost;
    }
    std::vector<int64_t> firstFrameTimesSeen()
    {
        std::lock_guard lock(m_mutex);
        return firstFrameTimes;
    }

private:
    std::mutex m_mutex;
    std::vector<MouseTracker::SourcePhase> phases;
    std::vector<int64_t> firstFrameTimes;
    std::vector<base::Error> lost;
};

// A cursor image of one colour (premultiplied opaque ARGB).
inline std::shared_ptr<const platform::CursorImage> solidCursor(int w, int h, uint32_t argb, int xhot = 0,
                                                                int yhot = 0, std::string name = {})
{
    auto image = std::make_shared<platform::CursorImage>();
    image->width = w;
    image->height = h;
    image->xhot = xhot;
    image->yhot = yhot;
    image->argb.assign(static_cast<size_t>(w) * h, argb);
    image->name = std::move(name);
    return image;
}

// A project folder with its own log.
struct ProjectFolder {
    QTemporaryDir dir;
    std::filesystem::path path{dir.path().toStdString()};
    base::ProjectLogSinkPtr logger = base::ProjectLogger::shared().makeProjectSink(path / "log");

    // Every line written to the project's log so far.
    std::string logText() const
    {
        base::log::flush();
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path / "log", ec)) {
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(path / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace daderuz::record::fixtures
