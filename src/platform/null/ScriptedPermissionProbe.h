// Test double of PermissionProbe: answers what the test sets (all granted by
// default) and counts the checks.
//
// Thread-safe.
#pragma once

#include "platform/PermissionProbe.h"

#include <atomic>

namespace daderuz::platform {

class ScriptedPermissionProbe : public PermissionProbe {
public:
    std::atomic<bool> accessibility{true};
    std::atomic<bool> screenCapture{true};
    std::atomic<bool> inputListening{true};
    std::atomic<int> checks{0};

    [[nodiscard]] bool accessibilityTrusted() override
    {
        ++checks;
        return accessibility;
    }
    [[nodiscard]] bool screenCaptureAllowed() override { return screenCapture; }
    [[nodiscard]] bool inputListeningAllowed() override { return inputListening; }
};

} // namespace daderuz::platform
