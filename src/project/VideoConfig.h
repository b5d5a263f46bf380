// The recording parameters of one project: size, frame rate, duration and
// frame count of the screen video and of the camera video, the output
// resolution, the editor's render rate, and (in FilePaths) the project folder
// with the recorded files.
//
// Never stored; rebuilt from the media files when a project opens. One shared
// instance per project folder (ProjectManager's cache), so the recording
// engine and the editor see each other's changes: hold it by shared_ptr.
//
// Invariants: the twelve numbers change only through the updaters;
// `resolution` always equals the input size; a frame count is ceil(duration ×
// rate) with the rate current at the last duration update (a changed rate
// does not recount), 0 for a duration or rate that is not a positive finite
// number.
//
// Thread-safe: every field is guarded by the instance's mutex (FilePaths by
// its own), so the stop task and the main thread may use it together. The
// updaters log at verbose level through `currentLogger` when one is set.
#pragma once

#include "base/Log.h"
#include "project/StreamType.h"

#include <QRectF>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace daderuz::project {

// The output resolution; its one case, `custom`, carries a size.
struct VideoResolution {
    enum class Kind { custom };
    Kind kind = Kind::custom;
    double width = 0;
    double height = 0;

    static constexpr VideoResolution custom(double w, double h) { return {Kind::custom, w, h}; }
    friend bool operator==(const VideoResolution&, const VideoResolution&) = default;
};

class VideoConfig {
public:
    // The project folder and the recorded files (VideoConfig.FilePaths).
    // Thread-safe.
    class FilePaths {
    public:
        using Path = std::filesystem::path;

        // The folder starts as the user's Documents folder (home when there is
        // none); the six file locations start absent.
        FilePaths();
        FilePaths(const FilePaths&) = delete;
        FilePaths& operator=(const FilePaths&) = delete;

        [[nodiscard]] Path projectDirectory() const;
        [[nodiscard]] std::optional<Path> videoURL() const;
        [[nodiscard]] std::optional<Path> cameraVideoURL() const;
        [[nodiscard]] std::optional<Path> mouseDataURL() const;
        [[nodiscard]] std::optional<Path> microphoneAudioURL() const;
        [[nodiscard]] std::optional<Path> systemAudioURL() const;
        [[nodiscard]] std::optional<Path> keyboardDataURL() const;

        void setVideoURL(std::optional<Path> url);
        void setCameraVideoURL(std::optional<Path> url);
        void setMouseDataURL(std::optional<Path> url);
        void setMicrophoneAudioURL(std::optional<Path> url);
        void setSystemAudioURL(std::optional<Path> url);
        void setKeyboardDataURL(std::optional<Path> url);

        // Binds to a folder and forgets every file location.
        void setProjectDirectory(const Path& folder);

    private:
        mutable std::mutex m_mutex; // guards every field below
        Path m_projectDirectory;
        std::optional<Path> m_videoURL;
        std::optional<Path> m_cameraVideoURL;
        std::optional<Path> m_mouseDataURL;
        std::optional<Path> m_microphoneAudioURL;
        std::optional<Path> m_systemAudioURL;
        std::optional<Path> m_keyboardDataURL;
    };

    VideoConfig() = default;
    VideoConfig(const VideoConfig&) = delete;
    VideoConfig& operator=(const VideoConfig&) = delete;

    [[nodiscard]] double inputWidth() const;
    [[nodiscard]] double inputHeight() const;
    [[nodiscard]] double fps() const;
    [[nodiscard]] double renderFps() const;
    [[nodiscard]] VideoResolution resolution() const;
    [[nodiscard]] double duration() const; // seconds
    [[nodiscard]] std::int64_t totalFrames() const;
    [[nodiscard]] double cameraInputWidth() const;
    [[nodiscard]] double cameraInputHeight() const;
    [[nodiscard]] double cameraFps() const;
    [[nodiscard]] double cameraDuration() const; // seconds
    [[nodiscard]] std::int64_t cameraTotalFrames() const;

    // What was captured; nothing fills it yet.
    [[nodiscard]] std::optional<StreamType> streamType() const;
    void setStreamType(std::optional<StreamType> type);

    // The captured rectangle of an area recording; nothing fills it yet.
    [[nodiscard]] std::optional<QRectF> area() const;
    void setArea(std::optional<QRectF> area);

    // A stored constant that nothing reads.
    [[nodiscard]] bool useHardwareEncoder() const { return true; }

    [[nodiscard]] base::ProjectLogSinkPtr currentLogger() const;
    void setCurrentLogger(base::ProjectLogSinkPtr logger);

    [[nodiscard]] FilePaths& filePaths() { return m_filePaths; }
    [[nodiscard]] const FilePaths& filePaths() const { return m_filePaths; }

    // The updaters.
    void updateInputSize(double width, double height);
    void updateFPS(double fps);
    void updateRenderFPS(double fps);
    void updateDuration(double duration);
    void updateCameraInputSize(double width, double height);
    void updateCameraFPS(double fps);
    void updateCameraDuration(double duration);

    // ceil(duration × fps) as an integer; 0 unless the product is a positive
    // finite number, the largest integer when it exceeds the range.
    [[nodiscard]] static std::int64_t frameCount(double duration, double fps);

private:
    // Applies `apply` under the lock; the logger to report it to (or null).
    template <class Apply>
    base::ProjectLogSinkPtr change(Apply&& apply)
    {
        std::lock_guard lock(m_mutex);
        apply();
        return m_currentLogger;
    }

    mutable std::mutex m_mutex; // guards every field below
    double m_inputWidth = 3456;
    double m_inputHeight = 2234;
    double m_fps = 10;
    double m_renderFps = 10;
    VideoResolution m_resolution = VideoResolution::custom(3456, 2234);
    double m_duration = 0;
    std::int64_t m_totalFrames = 0;
    double m_cameraInputWidth = 1920;
    double m_cameraInputHeight = 1080;
    double m_cameraFps = 30;
    double m_cameraDuration = 0;
    std::int64_t m_cameraTotalFrames = 0;
    std::optional<StreamType> m_streamType;
    std::optional<QRectF> m_area;
    base::ProjectLogSinkPtr m_currentLogger;

    FilePaths m_filePaths;
};

} // namespace daderuz::project
