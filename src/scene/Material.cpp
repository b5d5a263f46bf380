/*
 * Gives each material an id unique in the process and bumps its diffuse generation on every
 * content change the renderer must upload.
 */
#include "scene/Material.h"

#include <atomic>

namespace daderuz::scene {

namespace {
std::atomic<uint64_t> g_nextMaterialId{1};
}

Material::Material()
    : m_id(g_nextMaterialId.fetch_add(1, std::memory_order_relaxed))
{
}

void Material::setDiffuseColor(const Color& color)
{
    m_diffuse = color;
    ++m_generation;
}

void Material::setDiffuseImage(const QImage& image)
{
    m_diffuse = image;
    ++m_generation;
}

void Material::setDiffuseVideoFrame(const platform::VideoFrame& frame)
{
    // A frame with the same planes, owner, time and size as the current one returns before the
    // bump, so it causes no re-upload.
    if (const auto* current = std::get_if<platform::VideoFrame>(&m_diffuse)) {
        if (current->planes == frame.planes && current->owner == frame.owner && current->timeSec == frame.timeSec
            && current->width == frame.width && current->height == frame.height)
            return;
    }
    m_diffuse = frame;
    ++m_generation;
}

} // namespace daderuz::scene
