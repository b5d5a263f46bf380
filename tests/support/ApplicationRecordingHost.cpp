// The application's recording host, installed before the first test as the
// application installs it at start-up: the test programs that record through
// the shared engine see the windows the application shows after a start,
// stop, cancel or failure. Linked as an object library (its registration must
// not be dropped by the linker).
#include "app/RecordingHost.h"

#include <gtest/gtest.h>

namespace {

class ApplicationRecordingHost final : public ::testing::Environment {
public:
    void SetUp() override { daderuz::app::RecordingHost::install(); }
};

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationRecordingHost);

} // namespace
