// The camera list of the test doubles: the synthetic camera while it is
// plugged in; its plugging in and out is the change news. See CameraDevices.h.
#pragma once

#include "platform/CameraDevices.h"

namespace daderuz::platform {

class SyntheticCameraDevices final : public CameraDevices {
public:
    ~SyntheticCameraDevices() override;

    std::vector<CameraDevice> devices() override;
    void setChangeHandler(ChangeHandler handler) override;

private:
    struct Watch;
    std::shared_ptr<Watch> m_watch;
};

} // namespace daderuz::platform
