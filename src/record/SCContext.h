// The capture services of the recording engine that keep no state of their
// own: the content filter of a display (our own windows, and on request the
// desktop icons, left out), the capture size, and the microphone-access
// request with its alert. A namespace in the form of a class; the one
// process-wide value is the shareable content fetched by the last filter.
//
// getDisplayFilter() and requestMicrophoneAccess() block (round trips to the
// X server, PulseAudio): call them off the main thread. The filter's form
// without a list of our windows hops to the main thread and waits there for
// it; the alert is shown on the main thread without waiting. Thread-safe.
#pragma once

#include "platform/CaptureStream.h"
#include "record/AudioDevice.h"

#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace daderuz::record {

class SCContext {
public:
    SCContext() = delete;

    struct CaptureSize {
        int width = 0;
        int height = 0;
    };

    // The filter of the display with `displayID` (the first display without
    // one) that leaves out our own windows, and the desktop-icons window when
    // "desktopFilesIgnore" is set. None, with an error logged, when the
    // content cannot be read, has no display, or lacks the one asked for.
    // `ownWindows`: the window-system numbers of our windows to leave out.
    [[nodiscard]] static std::optional<platform::ContentFilter> getDisplayFilter(std::optional<uint32_t> displayID,
                                                                                 const std::vector<uint64_t>& ownWindows);
    // The same, leaving out the windows the capture environment names.
    [[nodiscard]] static std::optional<platform::ContentFilter> getDisplayFilter(std::optional<uint32_t> displayID);

    // The shareable content fetched by the last getDisplayFilter().
    [[nodiscard]] static std::optional<platform::ShareableContent> availableContent();

    // The whole display's size in pixels: the filter's content rectangle (in
    // points, fractions dropped) times the scale factor.
    [[nodiscard]] static CaptureSize captureSize(uint32_t displayID, const platform::ContentFilter& filter, int scale);

    // With a microphone: checks that it can be recorded and, when not, shows
    // the microphone permission alert on the main thread without waiting for
    // it. Without one: returns at once.
    static void requestMicrophoneAccess(const std::optional<AudioDevice>& device);

    // The alert itself (main thread): a warning with the localised texts; its
    // first button opens the desktop's sound settings and is left out when
    // none is installed; the second, "cancel", is left out when its text is
    // empty. Opened application-modal with open(); returns the dialog.
    static QWidget* showMicrophonePermissionAlert();

    // The program (with its arguments) that opens the desktop's sound
    // settings, found on PATH; empty when none is installed.
    [[nodiscard]] static std::vector<QString> soundSettingsCommand();
};

} // namespace daderuz::record
