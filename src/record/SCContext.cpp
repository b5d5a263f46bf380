/*
 * Builds the display filters of a capture from the capture backend's shareable content and keeps a
 * copy of the last content read in a process-wide variable under its own mutex. It also turns a
 * filter into a pixel size and checks whether a microphone can be recorded, handing a localised
 * alert to a host function on the main thread when it cannot. For the alert's button it finds a
 * sound-settings program on PATH, preferring the ones tied to the current desktop. The filter's
 * form without a window list reads our window numbers on the main thread and then defers to the
 * form with the list.
 */
#include "record/SCContext.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "base/SettingsKeys.h"
#include "platform/CaptureBackend.h"
#include "platform/MicrophoneAccess.h"
#include "project/LanguageManager.h"
#include "record/CaptureEnvironment.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace daderuz::record {

namespace {

// Overwritten on every successful content read, even when the filter then fails for lack of a
// display; availableContent() hands out a copy under this lock.
std::mutex g_contentMutex; // guards g_availableContent
std::optional<platform::ShareableContent> g_availableContent;

// The one that shows the microphone alert. Main thread only.
SCContext::MicrophoneAlertHost& alertHost()
{
    // A function-local static, created on first use; it is written and read only from the main
    // thread, so it has no lock.
    static SCContext::MicrophoneAlertHost host;
    return host;
}

struct SoundSettingsProgram {
    const char* desktop; // XDG_CURRENT_DESKTOP entry that prefers it; null = any desktop
    std::vector<QString> command;
};

const std::vector<SoundSettingsProgram>& soundSettingsPrograms()
{
    // Order matters: entries with a desktop are tried first, in table order, and only when that
    // desktop is named; then the entries without one. On KDE with only kcmshell5 installed,
    // systemsettings and kcmshell6 are passed over and kcmshell5 is returned.
    static const std::vector<SoundSettingsProgram> programs{
        {"GNOME", {"gnome-control-center", "sound"}},
        {"KDE", {"systemsettings", "kcm_pulseaudio"}},
        {"KDE", {"kcmshell6", "kcm_pulseaudio"}},
        {"KDE", {"kcmshell5", "kcm_pulseaudio"}},
        {"MATE", {"mate-volume-control"}},
        {nullptr, {"pavucontrol"}},
        {nullptr, {"pavucontrol-qt"}},
        {nullptr, {"gnome-control-center", "sound"}},
    };
    return programs;
}

} // namespace

std::optional<platform::ContentFilter> SCContext::getDisplayFilter(std::optional<uint32_t> displayID)
{
    std::vector<uint64_t> ownWindows;
    // Blocks until the main thread has copied the list, so ownWindows is filled before the filter
    // is built.
    base::runOnMainAndWait([&] { ownWindows = CaptureEnvironment::shared().excludedWindowNumbers(); });
    return getDisplayFilter(displayID, ownWindows);
}

std::optional<platform::ContentFilter> SCContext::getDisplayFilter(std::optional<uint32_t> displayID,
                                                                   const std::vector<uint64_t>& ownWindows)
{
    auto content = platform::CaptureBackend::shared().shareableContent();
    if (!content) {
        LOGE("Failed to get shareable content: {}", content.error().message);
        return std::nullopt;
    }
    {
        std::lock_guard lock(g_contentMutex);
        // Cached before the display checks, so availableContent() reflects this read even when no
        // filter results.
        g_availableContent = *content;
    }
    if (content->displays.empty()) {
        LOGE("No available displays found");
        return std::nullopt;
    }
    // Without a displayID, the first display listed is taken.
    auto display = content->displays.begin();
    if (displayID) {
        display = std::find_if(content->displays.begin(), content->displays.end(),
                               [&](const platform::ShareableDisplay& d) { return d.displayID == *displayID; });
        if (display == content->displays.end()) {
            LOGE("Specified display not found");
            return std::nullopt;
        }
    }

    // Only our windows that the content lists end up excluded; numbers not found in the content
    // are dropped.
    std::vector<uint32_t> excluded;
    for (const platform::ShareableWindow& w : content->windows)
        if (std::find(ownWindows.begin(), ownWindows.end(), w.windowID) != ownWindows.end())
            excluded.push_back(w.windowID);
    // The desktop icons live in a desktop-type window covering exactly the
    // display whose title is present and empty.
    if (base::Defaults::desktopFilesIgnore()) {
        // The test against excluded keeps a desktop window that is also one of ours from being
        // listed twice.
        for (const platform::ShareableWindow& w : content->windows)
            if (w.isDesktop && w.title && w.title->empty() && w.frame == display->frame &&
                std::find(excluded.begin(), excluded.end(), w.windowID) == excluded.end())
                excluded.push_back(w.windowID);
    }

    const auto geometry = CaptureEnvironment::shared().display(display->displayID);
    // A missing geometry or a non-positive scale factor falls back to 1.0.
    const double scale = geometry && geometry->scaleFactor > 0 ? geometry->scaleFactor : 1.0;
    return platform::ContentFilter{*display, std::move(excluded), scale};
}

std::optional<platform::ShareableContent> SCContext::availableContent()
{
    std::lock_guard lock(g_contentMutex);
    return g_availableContent;
}

SCContext::CaptureSize SCContext::captureSize(uint32_t, const platform::ContentFilter& filter, int scale)
{
    const QRectF points = filter.contentRect();
    // Each side is truncated before the multiplication: 1439.5 points at scale 2 gives 1439 × 2 =
    // 2878 pixels.
    return {static_cast<int>(std::trunc(points.width())) * scale, static_cast<int>(std::trunc(points.height())) * scale};
}

void SCContext::requestMicrophoneAccess(const std::optional<AudioDevice>& device)
{
    if (!device)
        return;
    if (platform::MicrophoneAccess::shared().canRecord(device->id.toStdString()))
        return;
    // runOnMain returns at once; the host is read when the task runs on the main thread.
    base::runOnMain([] {
        // An empty std::function tests false, so without a host only a warning is logged.
        if (const MicrophoneAlertHost& host = alertHost())
            host(microphoneAlert());
        else
            LOGW("The microphone cannot be recorded and no one tells the user");
    });
}

std::vector<QString> SCContext::soundSettingsCommand()
{
    // The variable may name several desktops separated by colons; "ubuntu:GNOME" matches the GNOME
    // entry.
    const QString desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    const auto installed = [](const SoundSettingsProgram& p) {
        // Only the program itself is looked up; its arguments are not checked.
        return !QStandardPaths::findExecutable(p.command.front()).isEmpty();
    };
    for (const SoundSettingsProgram& p : soundSettingsPrograms())
        if (p.desktop && desktops.split(QLatin1Char(':')).contains(QLatin1String(p.desktop)) && installed(p))
            return p.command;
    for (const SoundSettingsProgram& p : soundSettingsPrograms())
        if (!p.desktop && installed(p))
            return p.command;
    return {};
}

SCContext::MicrophoneAlert SCContext::microphoneAlert()
{
    MicrophoneAlert alert;
    alert.text = project::localized(QStringLiteral("permission_request"));
    // A fixed name is prepended to the localised message with no space added.
    alert.informativeText = QStringLiteral("Daderuz") + project::localized(QStringLiteral("permission_request_message"));
    alert.settingsCommand = soundSettingsCommand();
    alert.openSettings = project::localized(QStringLiteral("open_settings"));
    alert.cancel = project::localized(QStringLiteral("cancel"));
    return alert;
}

void SCContext::openSoundSettings(const std::vector<QString>& command)
{
    if (command.empty())
        return;
    // The first element is the program; the rest are its arguments.
    const QStringList arguments(command.begin() + 1, command.end());
    // The program is not waited for; a failure to start it is only logged.
    if (!QProcess::startDetached(command.front(), arguments))
        LOGW("Could not open the sound settings with {}", command.front().toStdString());
}

void SCContext::setMicrophoneAlertHost(MicrophoneAlertHost host) { alertHost() = std::move(host); }

} // namespace daderuz::record
