// Records every mouse and keyboard event of the user while a recording runs,
// with the cursor shape shown at that moment, so the editor can redraw the
// cursor, zoom on clicks and show typing. One tracker per recording.
//
// The tracker listens to the platform's input stream (InputListener), reads
// the current cursor (CursorSource) and, for key events, where the user is
// typing (CaretLocator). For each event it computes a time stamp on the
// recording's time line (paused time taken out), the position in pixels of
// the recorded picture and the cursor kind, and keeps the record in memory.
// While tracking, a thread of its own ("eventFiles") rewrites
// "recorded_output_mouse.json", "recorded_output_keyboard.json" and, when a
// new cursor was met, the folder "cursors" and "cursors.json" every
// kSaveInterval (atomically, only the new records encoded, not flushed to
// the disk, so a slow disk cannot hold them back), so a recording whose
// process is killed keeps its events up to its last second; stopTracking()
// writes them a last time and flushes them.
//
// The mouse source's readiness: the tracker is the only writer of the mouse
// source's state (through `Recording`). startTracking() makes it preparing,
// then, once the listener runs, ready at once with the start as first-frame
// time: the pointer's position and cursor are read from the window system
// then, so the recording never waits for the user to move the mouse. Until
// the screen's first picture, every mouse event moves that start pointer (a
// camera may hold the first picture back for a second or two). Once every
// source is ready and the screen records (told by screenStarted(), else seen
// by the next event, the periodic save or the stop), it becomes recording and
// the start pointer, with the cursor of that moment, is the first mouse
// record, at time 0. Records are made only while recording; an event stamped
// before the screen's start that comes after that record is placed at 0.
// If the listener cannot start or dies, the mouse source leaves the readiness
// test (Recording::mouseSourceLost, which warns the user) and stopTracking()
// still writes the events recorded until then ("[]" when none).
//
// Cursor kinds: a cursor whose theme name is a standard one gets its kind;
// any other is recognised by its fingerprint (the system cursors of the
// theme, then the custom ones met before) or registered as custom
// "c_<digest sum>". Typed characters never reach a log; keys typed into a
// password field are stored with empty characters.
//
// Threading: startTracking() and stopTracking() from any thread (not both at
// once; stopTracking() never from an input handler). Mouse events are handled
// on the listener's thread; key events are handed to the tracker's own
// "keyboard" queue, where the caret lookup (short time-outs) may wait without
// delaying mouse events. m_mutex guards every table and list below; the
// stop joins the listener and drains the key queue before the lists are
// written.
#pragma once

#include "base/Log.h"
#include "base/Point.h"
#include "base/Result.h"
#include "platform/CaretLocator.h"
#include "platform/CursorImage.h"
#include "platform/CursorSource.h"
#include "platform/CursorTheme.h"
#include "platform/InputListener.h"
#include "platform/Screens.h"
#include "project/CursorInfo.h"
#include "project/CursorType.h"
#include "project/StreamType.h"
#include "project/VideoConfig.h"
#include "record/EventFiles.h"

#include <QRect>
#include <QRectF>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace daderuz::base {
class DispatchQueue;
}

namespace daderuz::record {

class MouseTracker {
public:
    using CursorType = project::CursorType;
    using CursorIdentifier = project::CursorIdentifier;
    using CursorInfo = project::CursorInfo;
    using MouseEvent = TrackedMouseEvent;
    using KeyboardEvent = TrackedKeyboardEvent;

    // How often the event files are rewritten while tracking.
    static constexpr std::chrono::milliseconds kSaveInterval{1000};

    // The mouse source's states as the tracker moves them.
    enum class SourcePhase { notStarted, preparing, ready, recording };

    // What the tracker reads and writes of the recording it belongs to: the
    // mouse source's state and first-frame time, the all-ready test, the
    // screen writer's session start, the paused time and the pause switch.
    // Called from the listener's and the key queue's threads.
    class Recording {
    public:
        virtual ~Recording();
        virtual void setMouseState(SourcePhase phase) = 0;
        virtual void setMouseFirstFrameTime(int64_t timestampNs) = 0;
        // Every registered source ready or recording (may stamp the start time).
        [[nodiscard]] virtual bool allSourcesReady() = 0;
        [[nodiscard]] virtual bool screenIsRecording() = 0;
        // The process-clock time at which the screen writer's session began;
        // 0 or less before that.
        [[nodiscard]] virtual int64_t sourceRecordingTimeNs() = 0;
        [[nodiscard]] virtual bool hasFirstFrameTime() = 0;
        // Total paused time cut out of the time line so far.
        [[nodiscard]] virtual int64_t timeOffsetNs() = 0;
        [[nodiscard]] virtual bool isPaused() = 0;
        // The input stream could not start or broke: the mouse source leaves
        // the readiness test and the user is warned.
        virtual void mouseSourceLost(const base::Error& error) = 0;
    };

    // The recorded display: its frame in points (y up from the main display's
    // bottom-left corner) and the same display in root-window pixels, and the
    // main display likewise (key positions are measured from its top left).
    struct DisplayGeometry {
        QRectF frame;
        QRect pixels;
        QRectF mainFrame;
        QRect mainPixels;

        // One display at the root's origin with `scale` pixels per point.
        static DisplayGeometry single(int widthPx, int heightPx, double scale = 1.0);
        // The display with this id among the screens (setupDisplayBounds);
        // none when no screen has it.
        static std::optional<DisplayGeometry> of(platform::DisplayId displayId,
                                                 const platform::Screens& screens = platform::Screens::shared());
    };

    // What is recorded: the stream type and, for an area recording, the area
    // in the display's own points (origin at its bottom-left corner).
    struct Capture {
        project::StreamType streamType = project::StreamType::screen;
        std::optional<QRectF> area;
    };

    // The platform pieces; absent ones are made by the platform's factories.
    struct Platform {
        std::unique_ptr<platform::InputListener> listener;
        std::unique_ptr<platform::CursorSource> cursorSource;
        std::unique_ptr<platform::CaretLocator> caretLocator;
        std::function<std::vector<platform::SystemCursor>()> systemCursors;
    };

    // `display` absent: the recorded display is not among the screens; every
    // mouse event is then ignored.
    MouseTracker(std::optional<DisplayGeometry> display, base::ProjectLogSinkPtr currentLogger,
                 std::optional<Capture> recordingConfig, std::shared_ptr<project::VideoConfig> videoConfig,
                 double pointPixelScale, std::shared_ptr<Recording> recording, Platform platform = {});
    ~MouseTracker();
    MouseTracker(const MouseTracker&) = delete;
    MouseTracker& operator=(const MouseTracker&) = delete;

    void setCurrentProjectDirectory(std::optional<std::filesystem::path> folder);
    void clearMouseEvents();

    void startTracking();
    // The first file that could not be written (the last complete one
    // written while tracking stays); success otherwise.
    base::VoidResult stopTracking();
    // The screen's first picture is in the movie: the first mouse record is
    // written now, with the pointer and the cursor of this moment. Any thread
    // but an input handler's.
    void screenStarted();

    [[nodiscard]] bool isTracking() const;
    [[nodiscard]] bool isAreaMode() const;
    // `point`: global points, y up.
    [[nodiscard]] bool isPointInBounds(base::Point point) const;

    // The cursor kind shown now (registers a cursor met for the first time).
    [[nodiscard]] CursorType getCurrentCursorType();
    // The cursor size factor. Always 1: on X11 the cursor image is already at
    // the size the user chose (the theme size), see setupCursorInfoCache().
    [[nodiscard]] static double getCursorSize() { return 1.0; }

    // The canonical bytes standing for a cursor image ("TIFF form"): width
    // and height as 32-bit little-endian numbers, then every pixel as a
    // 32-bit little-endian premultiplied ARGB word, row by row.
    [[nodiscard]] static std::string canonicalImageData(const platform::CursorImage& image);
    // The sum of the 16 bytes of the MD5 digest of `data`.
    [[nodiscard]] static int64_t calculateFullDataHash(std::string_view data);
    [[nodiscard]] static CursorIdentifier fingerprint(const platform::CursorImage& image);

    // Snapshots, for the store and for tests.
    [[nodiscard]] std::vector<MouseEvent> mouseEvents() const;
    [[nodiscard]] std::vector<KeyboardEvent> keyboardEvents() const;
    [[nodiscard]] std::unordered_map<CursorType, CursorInfo> cursorInfoCache() const;
    // System cursor images (theme order) merged with the custom ones (order
    // met); on the same kind the custom image wins.
    [[nodiscard]] std::vector<std::pair<CursorType, std::shared_ptr<const platform::CursorImage>>>
    allCursorImages() const;

private:
    void handleEvent(const platform::InputEvent& event);
    void handleMouseEvent(const platform::InputEvent& event);
    void handleKeyboardEvent(const platform::InputEvent& event);
    void recordKey(const platform::InputEvent& event, double timestamp, bool paused);
    void listenerDied(const base::Error& error);
    // Ready to recording once the screen's session began (also at the stop,
    // `stopping`, when the screen may have ended already); writes the start
    // record first.
    void beginRecordingLocked(bool stopping);
    // Where the pointer stands at the screen's start: `event`, with the
    // cursor shown now.
    void noteStartPointerLocked(const platform::InputEvent& event);
    // `location` (global points) in pixels of the recorded picture; none
    // outside the recorded display or area.
    [[nodiscard]] std::optional<base::Point> picturePosition(base::Point location) const;

    void setupCursorInfoCache();
    CursorType currentCursorTypeLocked();
    CursorType registerCustomCursorLocked(const std::shared_ptr<const platform::CursorImage>& image);
    CursorInfo describe(const CursorType& type, const platform::CursorImage& image, double scale) const;
    [[nodiscard]] double systemCursorScale() const;
    [[nodiscard]] double devicePixelsPerPoint() const;

    std::optional<base::Point> getCurrentElementPosition(bool* isPassword);
    [[nodiscard]] base::Point toGlobalPoints(double xPx, double yPx) const;
    [[nodiscard]] double timelineSeconds(int64_t timestampNs) const;

    // Writes what changed since the last save; `final`: everything, with
    // the log lines of the stop. Serialised by m_saveMutex.
    base::VoidResult saveFiles(bool final);
    base::VoidResult saveMouseEvents(bool final);
    base::VoidResult saveKeyboardEvents(bool final);
    base::VoidResult saveCursorImages(bool final);
    void startSaver();
    void stopSaver();

    // Given at creation; never changed.
    const std::optional<DisplayGeometry> m_display;
    const base::ProjectLogSinkPtr m_logger;
    const std::optional<Capture> m_recordingConfig;
    const std::shared_ptr<project::VideoConfig> m_videoConfig;
    const double m_pointPixelScale;
    const std::shared_ptr<Recording> m_recording;
    Platform m_platform;
    std::unique_ptr<base::DispatchQueue> m_keyQueue; // made by startTracking

    // The periodic writer.
    std::thread m_saver;
    std::mutex m_saverMutex; // guards m_saverStop with m_saverWake
    std::condition_variable m_saverWake;
    bool m_saverStop = false;

    std::mutex m_saveMutex; // guards the five fields below; taken before m_mutex
    eventfiles::EventFileText<MouseEvent> m_mouseText;
    eventfiles::EventFileText<KeyboardEvent> m_keyboardText;
    bool m_filesWritten = false;   // the event files exist (also with no records)
    size_t m_savedCursorCount = 0; // custom cursors when the store was last written, +1
    bool m_periodicFailureLogged = false; // a failing rewrite is logged once, and again at the stop

    mutable std::mutex m_mutex; // guards everything below
    bool m_isTracking = false;
    bool m_writesOnStop = false; // a start was attempted: the stop writes the files once
    SourcePhase m_phase = SourcePhase::notStarted;
    std::optional<std::filesystem::path> m_currentProjectDirectory;
    std::vector<MouseEvent> m_mouseEvents;
    std::vector<KeyboardEvent> m_keyboardEvents;
    std::optional<MouseEvent> m_lastValidPosition;
    std::optional<platform::InputEvent> m_startPointer; // where the pointer stood at the start
    CursorType m_startCursor;
    std::vector<platform::SystemCursor> m_systemCursors;
    std::vector<std::pair<CursorType, std::shared_ptr<const platform::CursorImage>>> m_customCursorImages;
    std::unordered_map<CursorType, CursorInfo> m_cursorInfoCache;
    std::unordered_map<CursorIdentifier, CursorType> m_cursorIdentifiers;
    // The cursor identified last: the same image object gives the same kind.
    std::shared_ptr<const platform::CursorImage> m_lastCursorImage;
    CursorType m_lastCursorType;
};

} // namespace daderuz::record
