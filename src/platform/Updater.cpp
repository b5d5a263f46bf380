/*
 * Gives both interfaces' declared virtual destructors their defaulted, out-of-line definitions.
 */
#include "platform/Updater.h"

namespace daderuz::platform {

UpdaterUserDriver::~UpdaterUserDriver() = default;
Updater::~Updater() = default;

} // namespace daderuz::platform
