/*
 * Builds errors in the renderer or media domain, already wrapped as std::unexpected so callers can
 * return them directly.
 */
#include "render/RenderError.h"

#include <utility>

namespace daderuz::render {

std::unexpected<base::Error> renderFailure(int code, std::string message)
{
    return base::fail(kRendererDomain, code, std::move(message));
}

std::unexpected<base::Error> mediaFailure(int code, std::string message)
{
    return base::fail(kMediaDomain, code, std::move(message));
}

} // namespace daderuz::render
