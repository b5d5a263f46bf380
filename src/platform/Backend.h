// Which implementation of the platform interfaces runs: the Linux desktop
// backends, or the test doubles. Read once from the environment:
// DADERUZ_PLATFORM=null (tests only) selects the doubles.
//
// Thread-safe.
#pragma once

namespace daderuz::platform {

enum class Backend { x11, null };

[[nodiscard]] Backend selectedBackend();

} // namespace daderuz::platform
