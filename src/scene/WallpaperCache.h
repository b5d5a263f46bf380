// The built-in wallpapers, decoded and fitted to a background picture size.
//
// A wallpaper is a WebP resource ":/wallpapers/<name>.webp". Fitting is an
// aspect fill: the picture is scaled by the factor that makes it cover the
// target in both directions and the centred target-sized part is kept;
// transparent parts of a wallpaper show white. Decoding crops and scales in
// one step inside the WebP decoder, so only the kept part is converted.
//
// The fitted pictures are kept per (name, size), the most recently used few,
// so a repaint with an unchanged wallpaper (a slider drag) costs no decoding.
//
// Thread-safe: the editor's scene paints on the main thread while an export
// paints on its own; one lock guards the table, decoding runs outside it.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace daderuz::scene {

// Error domain of the background painters.
inline constexpr const char* kBackgroundDomain = "DynamicBackgroundRenderer";

enum class BackgroundError {
    noSuchWallpaper = 1,
    unreadableWallpaper = 2,
    cropOutsideWallpaper = 3,
    unpaintableGradient = 4,
};

class WallpaperCache {
public:
    // How many fitted pictures are kept (about 7 MB each at 1080 lines).
    static constexpr std::size_t kCapacity = 4;

    static WallpaperCache& shared();

    // The wallpaper `name` fitted to `size`: an opaque premultiplied ARGB32
    // sRGB picture. Fails with noSuchWallpaper when there is no resource of
    // that name, unreadableWallpaper when it does not decode, and
    // cropOutsideWallpaper when its fitted part falls outside it.
    [[nodiscard]] base::Result<QImage> picture(std::string_view name, QSize size);

    // Drops every kept picture.
    void clear();

    // The part of a `source`-sized picture that the aspect fill keeps for a
    // `target`-sized one, in source pixels. The crop is worked out on the
    // scaled picture as the fill describes it, accepted when it lies within
    // the scaled picture to half a pixel (rounding makes an exact test fail
    // for some sizes) and then clamped into it. None for empty or
    // non-finite sizes, or a crop beyond that tolerance.
    [[nodiscard]] static std::optional<QRectF> fillCrop(QSizeF source, QSizeF target);

    // Decodes WebP bytes and fits them to `size`.
    [[nodiscard]] static base::Result<QImage> decodeFitted(const QByteArray& webp, QSize size);

private:
    struct Entry {
        std::string name;
        QSize size;
        QImage picture;
    };

    std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently used first; guarded by m_mutex
};

} // namespace daderuz::scene
