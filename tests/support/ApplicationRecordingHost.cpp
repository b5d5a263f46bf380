// The application's hosts (the recording engine's, the camera preview's, the
// permission checks', the account side's, the capture environment), installed
// before the first test as the application installs them at start-up: the
// test programs see the windows the application shows after a recording's
// start, stop, cancel or failure, a camera choice, a login or a sign-out.
// Linked as an object library (its registration must not be dropped by the
// linker).
#include "app/WindowHosts.h"

#include <gtest/gtest.h>

namespace {

class ApplicationRecordingHost final : public ::testing::Environment {
public:
    void SetUp() override { daderuz::app::WindowHosts::install(); }
};

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationRecordingHost);

} // namespace
