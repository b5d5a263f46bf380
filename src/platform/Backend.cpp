/*
 * Reads DADERUZ_PLATFORM on the first call only, choosing null when it equals "null", x11
 * otherwise.
 */
#include "platform/Backend.h"

#include <QByteArray>

#include <cstdlib>

namespace daderuz::platform {

Backend selectedBackend()
{
    static const Backend backend = [] {
        const char* value = std::getenv("DADERUZ_PLATFORM");
        return value && QByteArray(value) == "null" ? Backend::null : Backend::x11;
    }();
    return backend;
}

} // namespace daderuz::platform
