#include "platform/CameraCapture.h"

#include "platform/null/SyntheticCamera.h"

namespace daderuz::platform {

CameraCapture::~CameraCapture() = default;

base::Result<std::unique_ptr<CameraCapture>> CameraCapture::create(const CameraDevice& device)
{
    if (device.uniqueID == QLatin1String(kSyntheticCameraId))
        return std::unique_ptr<CameraCapture>(std::make_unique<SyntheticCamera>());
    return base::fail("CameraCapture", 1,
                      "No capture backend for camera \"" + device.localizedName.toStdString() + "\" (" +
                          device.uniqueID.toStdString() + ")");
}

} // namespace daderuz::platform
