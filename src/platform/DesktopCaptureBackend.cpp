/*
 * Joins the two separate backends: shareable content and screen sources come from the X server
 * named by m_displayName, and system audio from a PulseAudio record stream. Each make call builds
 * a new, independent source.
 */
#include "platform/DesktopCaptureBackend.h"

#include "platform/pulse/PulseRecordStream.h"
#include "platform/x11/X11ScreenCapture.h"
#include "platform/x11/X11ShareableContent.h"

namespace daderuz::platform {

base::Result<ShareableContent> DesktopCaptureBackend::shareableContent()
{
    return x11::readShareableContent(m_displayName);
}

std::unique_ptr<ScreenSource> DesktopCaptureBackend::makeScreenSource(const ContentFilter& filter,
                                                                  const StreamConfiguration& configuration)
{
    return std::make_unique<x11::X11ScreenCapture>(m_displayName, filter, configuration);
}

std::unique_ptr<AudioSource> DesktopCaptureBackend::makeSystemAudioSource(const StreamConfiguration& configuration)
{
    // Audio takes only the configuration; the display name plays no part in it.
    return std::make_unique<pulse::PulseRecordStream>(configuration);
}

} // namespace daderuz::platform
