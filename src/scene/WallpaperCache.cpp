/*
 * Decodes the built-in WebP wallpapers into pictures of a requested size and keeps the recent
 * results. picture() first looks up (name, size) in a most-recently-used list under the mutex. On
 * a miss it loads the resource, calls decodeFitted() outside the lock, and inserts the result at
 * the front, trimming the list to kCapacity. decodeFitted() asks fillCrop() for the source region
 * an aspect fill keeps, rounds it to whole pixels, and has libwebp crop and scale straight into a
 * premultiplied ARGB32 QImage. Any transparency is then backed with white.
 */
#include "scene/WallpaperCache.h"

#include <QFile>
#include <QPainter>
#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace daderuz::scene {

namespace {

// Slack in scaled-picture pixels that fillCrop allows when the centred crop overhangs the scaled
// picture.
constexpr double kCropTolerance = 0.5; // pixels of the scaled picture

std::unexpected<base::Error> failure(BackgroundError code, std::string message)
{
    return base::fail(kBackgroundDomain, static_cast<int>(code), std::move(message));
}

// Rejects NaN, infinite, zero and negative widths or heights.
bool usable(QSizeF s)
{
    return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0 && s.height() > 0;
}

} // namespace

WallpaperCache& WallpaperCache::shared()
{
    // A function-local static is constructed on the first call, and C++ makes that initialisation
    // thread-safe.
    static WallpaperCache cache;
    return cache;
}

void WallpaperCache::clear()
{
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::optional<QRectF> WallpaperCache::fillCrop(QSizeF source, QSizeF target)
{
    if (!usable(source) || !usable(target))
        return std::nullopt;
    const double w = source.width();
    const double h = source.height();
    const double tw = target.width();
    const double th = target.height();
    // When the source is relatively wider than the target, heights are matched and the width
    // overflows; otherwise widths are matched. Example: source 2000x1000, target 1000x1000 gives k
    // = 1, sw 2000, sh 1000, x 500, y 0, so the crop is (500, 0, 1000, 1000).
    const double k = (w / h > tw / th) ? th / h : tw / w;
    const double sw = k * w;
    const double sh = k * h;
    double x = (sw - tw) / 2.0;
    double y = (sh - th) / 2.0;
    if (!(x >= -kCropTolerance && y >= -kCropTolerance && x + tw <= sw + kCropTolerance &&
          y + th <= sh + kCropTolerance))
        return std::nullopt;
    // Clamping pulls offsets within the tolerance but below 0 up to 0; cw and ch then trim any
    // remaining overhang.
    x = std::clamp(x, 0.0, sw);
    y = std::clamp(y, 0.0, sh);
    const double cw = std::min(tw, sw - x);
    const double ch = std::min(th, sh - y);
    // Dividing by k converts the crop from scaled pixels back to source pixels.
    return QRectF(x / k, y / k, cw / k, ch / k);
}

base::Result<QImage> WallpaperCache::decodeFitted(const QByteArray& webp, QSize size)
{
    // MODE_bgrA writes B, G, R, A bytes, which is the layout of Format_ARGB32_Premultiplied only
    // on little-endian machines.
    static_assert(std::endian::native == std::endian::little,
                  "premultiplied ARGB32 is B, G, R, A in memory only on little-endian machines");
    if (size.isEmpty())
        return failure(BackgroundError::unreadableWallpaper, "empty target size");
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return failure(BackgroundError::unreadableWallpaper, "WebP decoder version mismatch");
    const auto* data = reinterpret_cast<const uint8_t*>(webp.constData());
    const auto length = static_cast<std::size_t>(webp.size());
    // WebPGetFeatures reads only the header, filling width, height and has_alpha without decoding.
    if (WebPGetFeatures(data, length, &config.input) != VP8_STATUS_OK)
        return failure(BackgroundError::unreadableWallpaper, "not a WebP picture");
    const int w = config.input.width;
    const int h = config.input.height;
    const auto crop = fillCrop(QSizeF(w, h), QSizeF(size));
    if (!crop)
        return failure(BackgroundError::cropOutsideWallpaper,
                       "the fitted part of a " + std::to_string(w) + "x" + std::to_string(h) +
                           " wallpaper falls outside it");

    // The decoder snaps the crop's corner to even pixels; do it here so the
    // width and height still fit inside the picture.
    const int left = std::clamp(static_cast<int>(std::floor(crop->left() + 0.5)) & ~1, 0, w - 1);
    // Each corner is rounded to the nearest pixel and its low bit is cleared, so 501.2 becomes 500
    // and 501.5 becomes 502. It is clamped to w - 1 or h - 1 so at least one pixel stays to the
    // right or below.
    const int top = std::clamp(static_cast<int>(std::floor(crop->top() + 0.5)) & ~1, 0, h - 1);
    // The far edges are rounded on their own and clamped so the crop is at least one pixel wide or
    // tall and ends at the picture's edge at most.
    const int right = std::clamp(static_cast<int>(std::lround(crop->right())), left + 1, w);
    const int bottom = std::clamp(static_cast<int>(std::lround(crop->bottom())), top + 1, h);

    // The decoder writes straight into this image's bits, so no intermediate buffer or copy is
    // needed.
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return failure(BackgroundError::unreadableWallpaper, "out of memory");
    config.options.use_cropping = 1;
    config.options.crop_left = left;
    config.options.crop_top = top;
    config.options.crop_width = right - left;
    config.options.crop_height = bottom - top;
    // Scaling to the exact target size absorbs the small aspect change that rounding the crop
    // introduces.
    config.options.use_scaling = 1;
    config.options.scaled_width = size.width();
    config.options.scaled_height = size.height();
    config.options.use_threads = 1;
    config.output.colorspace = MODE_bgrA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.bits();
    config.output.u.RGBA.stride = static_cast<int>(picture.bytesPerLine());
    config.output.u.RGBA.size = static_cast<std::size_t>(picture.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, length, &config);
    // With is_external_memory set, libwebp leaves the QImage's bits alone here; the call runs on
    // success and failure alike.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return failure(BackgroundError::unreadableWallpaper, "WebP decoding failed (" + std::to_string(status) + ")");

    // DestinationOver paints white only beneath the existing premultiplied pixels, so the result
    // is opaque.
    if (config.input.has_alpha) {
        QPainter p(&picture);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        p.fillRect(picture.rect(), Qt::white);
    }
    return picture;
}

base::Result<QImage> WallpaperCache::picture(std::string_view name, QSize size)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto hit = std::find_if(m_entries.begin(), m_entries.end(),
                                      [&](const Entry& e) { return e.name == name && e.size == size; });
        if (hit != m_entries.end()) {
            m_entries.splice(m_entries.begin(), m_entries, hit);
            return m_entries.front().picture;
        }
    }

    QFile file(QStringLiteral(":/wallpapers/%1.webp")
                   .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
    // An empty name is rejected even though it would form a resource path.
    if (name.empty() || !file.exists())
        return failure(BackgroundError::noSuchWallpaper, "no wallpaper named \"" + std::string(name) + "\"");
    if (!file.open(QIODevice::ReadOnly))
        return failure(BackgroundError::unreadableWallpaper, "cannot read wallpaper \"" + std::string(name) + "\"");
    // Decoding runs without the lock, so two threads may decode the same (name, size) at once.
    auto fitted = decodeFitted(file.readAll(), size);
    if (!fitted) {
        fitted.error().message = "wallpaper \"" + std::string(name) + "\": " + fitted.error().message;
        return fitted;
    }

    // Another thread may have stored the same key while this one decoded; removing that entry
    // keeps each (name, size) in the list at most once.
    const std::lock_guard lock(m_mutex);
    const auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& e) { return e.name == name && e.size == size; });
    if (same != m_entries.end())
        m_entries.erase(same);
    m_entries.push_front(Entry{std::string(name), size, *fitted});
    // Trimming from the back drops the least recently used pictures.
    while (m_entries.size() > kCapacity)
        m_entries.pop_back();
    return fitted;
}

} // namespace daderuz::scene
