// The capture services of the recording engine that keep no state of their
// own: the content filter of a display (our own windows, and on request the
// desktop icons, left out), the capture size, and the microphone-access
// request; its alert is shown by the host. A namespace in the form of a class; the one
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

#include <functional>
#include <optional>
#include <vector>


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

    // With a microphone: checks that it can be recorded and, when not, asks
    // the alert host (below) on the main thread to tell the user, without
    // waiting for it. Without one: returns at once.
    static void requestMicrophoneAccess(const std::optional<AudioDevice>& device);

    // What the microphone permission alert says and offers: a warning with
    // the localised texts; the button that opens the desktop's sound settings
    // (left out when none is installed: no command) and "cancel" (left out
    // when its text is empty).
    struct MicrophoneAlert {
        QString text;
        QString informativeText;
        QString openSettings;
        QString cancel;
        std::vector<QString> settingsCommand; // empty: no settings button
    };
    [[nodiscard]] static MicrophoneAlert microphoneAlert();
    // Runs `command` (from MicrophoneAlert) without waiting for it.
    static void openSoundSettings(const std::vector<QString>& command);
    // The engine opens no window: the program around it shows the alert.
    // Installed on the main thread at start-up; none shows nothing.
    using MicrophoneAlertHost = std::function<void(const MicrophoneAlert&)>;
    static void setMicrophoneAlertHost(MicrophoneAlertHost host);

    // The program (with its arguments) that opens the desktop's sound
    // settings, found on PATH; empty when none is installed.
    [[nodiscard]] static std::vector<QString> soundSettingsCommand();
};

} // namespace daderuz::record
