#include "platform/x11/X11CaptureBackend.h"

#include "platform/pulse/PulseRecordStream.h"
#include "platform/x11/X11ScreenCapture.h"
#include "platform/x11/X11ShareableContent.h"

namespace daderuz::platform::x11 {

base::Result<ShareableContent> X11CaptureBackend::shareableContent()
{
    return readShareableContent(m_displayName);
}

std::unique_ptr<ScreenSource> X11CaptureBackend::makeScreenSource(const ContentFilter& filter,
                                                                  const StreamConfiguration& configuration)
{
    return std::make_unique<X11ScreenCapture>(m_displayName, filter, configuration);
}

std::unique_ptr<AudioSource> X11CaptureBackend::makeSystemAudioSource(const StreamConfiguration& configuration)
{
    return std::make_unique<pulse::PulseRecordStream>(configuration);
}

} // namespace daderuz::platform::x11
