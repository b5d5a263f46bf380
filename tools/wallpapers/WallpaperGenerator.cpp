// Paints the eight built-in wallpapers and writes them as WebP files, each
// with its thumbnail "<name>_preview.webp" for the editor's wallpaper picker.
//
// Each picture is composed at a quarter of its final size from soft layers
// (linear base gradients, radial glows, waves and blobs that are blurred
// before they are laid on), then scaled up smoothly to 3840 x 2160: the
// pictures hold no detail finer than the enlargement keeps, which also keeps
// the files small. Everything is computed here; nothing is read from outside,
// and the same program always writes the same pictures.
//
// Usage: wallpaper_generator <output folder> [preview folder]
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kFinalWidth = 3840;
constexpr int kFinalHeight = 2160;
constexpr int kWidth = kFinalWidth / 4;
constexpr int kHeight = kFinalHeight / 4;
constexpr float kQuality = 80.0F;
// The picker shows a thumbnail as a 40-point square cut from its middle, on
// screens of up to twice the density: 80 pixels high, 16:9 like the picture.
constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 90;

QImage blankLayer()
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// One running-sum box pass along rows of a premultiplied ARGB picture; a pass
// over the transposed picture does the columns.
void boxPassRows(QImage& image, int radius)
{
    const int w = image.width();
    const int window = 2 * radius + 1;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::copy(line, line + w, row.begin());
        for (int shift = 0; shift < 32; shift += 8) {
            auto channel = [&](int x) -> int {
                return static_cast<int>((row[static_cast<std::size_t>(std::clamp(x, 0, w - 1))] >> shift) & 0xFF);
            };
            int sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += channel(x);
            for (int x = 0; x < w; ++x) {
                const auto value = static_cast<std::uint32_t>((sum + window / 2) / window);
                line[x] = (line[x] & ~(0xFFU << shift)) | (value << shift);
                sum += channel(x + radius + 1) - channel(x - radius);
            }
        }
    }
}

QImage transposed(const QImage& image)
{
    QImage out(image.height(), image.width(), image.format());
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            reinterpret_cast<std::uint32_t*>(out.scanLine(x))[y] = in[x];
    }
    return out;
}

// Three box passes each way: close to a Gaussian with a deviation of about
// `radius` pixels. Edges repeat the border pixels, so a layer that reaches
// the border stays full there.
void soften(QImage& image, int radius)
{
    if (radius <= 0)
        return;
    const int box = std::max(1, static_cast<int>(std::lround(radius * 0.9)));
    for (int i = 0; i < 3; ++i)
        boxPassRows(image, box);
    image = transposed(image);
    for (int i = 0; i < 3; ++i)
        boxPassRows(image, box);
    image = transposed(image);
}

QColor rgba(const char* hex, double alpha = 1.0)
{
    QColor c(hex);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

struct Stop {
    double at;
    QColor color;
};

void fillLinear(QPainter& p, double angleDeg, const std::vector<Stop>& stops)
{
    const double theta = angleDeg * std::numbers::pi / 180.0;
    const double half = std::hypot(kWidth, kHeight) / 2.0;
    const QPointF centre(kWidth / 2.0, kHeight / 2.0);
    const QPointF axis(std::cos(theta) * half, std::sin(theta) * half);
    QLinearGradient g(centre - axis, centre + axis);
    for (const auto& s : stops)
        g.setColorAt(s.at, s.color);
    p.fillRect(QRectF(0, 0, kWidth, kHeight), g);
}

// A round light whose strength falls off smoothly (close to a Gaussian) from
// its centre to nothing at `radius`.
void glow(QPainter& p, QPointF centre, double radius, const QColor& color, double strength)
{
    QRadialGradient g(centre, radius);
    for (int i = 0; i <= 8; ++i) {
        const double t = i / 8.0;
        QColor c = color;
        c.setAlphaF(static_cast<float>(strength * std::exp(-4.5 * t * t) * (1.0 - t)));
        g.setColorAt(t, c);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// The area below a smooth wave: baseline y, amplitude, wavelength and phase in
// working pixels, filled with a vertical gradient from `top` to `bottom`.
void wave(QPainter& p, double baseY, double amplitude, double wavelength, double phase, const QColor& top,
          const QColor& bottom, double tilt = 0.0)
{
    QPainterPath path;
    const int steps = 96;
    for (int i = 0; i <= steps; ++i) {
        const double x = kWidth * i / static_cast<double>(steps);
        const double y = baseY + tilt * (x - kWidth / 2.0) +
                         amplitude * std::sin(2 * std::numbers::pi * x / wavelength + phase) +
                         amplitude * 0.35 * std::sin(2 * std::numbers::pi * x / (wavelength * 0.47) + phase * 1.7);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    path.lineTo(kWidth, kHeight + 10);
    path.lineTo(0, kHeight + 10);
    path.closeSubpath();
    QLinearGradient g(0, baseY - amplitude, 0, kHeight);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
}

// A band between two waves, for curtains of light and ribbons.
void ribbon(QPainter& p, double x0, double width, double sway, double wavelength, double phase, const QColor& color,
            double lean)
{
    QPainterPath path;
    const int steps = 80;
    auto centreAt = [&](double y) {
        return x0 + lean * y + sway * std::sin(2 * std::numbers::pi * y / wavelength + phase);
    };
    for (int i = 0; i <= steps; ++i) {
        const double y = kHeight * i / static_cast<double>(steps);
        const double w = width * (0.6 + 0.4 * std::sin(std::numbers::pi * i / steps));
        const QPointF pt(centreAt(y) - w / 2, y);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    for (int i = steps; i >= 0; --i) {
        const double y = kHeight * i / static_cast<double>(steps);
        const double w = width * (0.6 + 0.4 * std::sin(std::numbers::pi * i / steps));
        path.lineTo(centreAt(y) + w / 2, y);
    }
    path.closeSubpath();
    QLinearGradient g(0, 0, 0, kHeight);
    QColor clear = color;
    clear.setAlpha(0);
    g.setColorAt(0.0, clear);
    g.setColorAt(0.35, color);
    g.setColorAt(0.75, color);
    g.setColorAt(1.0, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
}

void disc(QPainter& p, QPointF centre, double radius, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius, radius);
}

// Paints `draw` on a layer of its own, blurs it and lays it over `base`.
void layer(QImage& base, int blur, const std::function<void(QPainter&)>& draw,
           QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver)
{
    QImage l = blankLayer();
    {
        QPainter p(&l);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    soften(l, blur);
    QPainter p(&base);
    p.setCompositionMode(mode);
    p.drawImage(0, 0, l);
}

QImage start(double angle, const std::vector<Stop>& stops)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    fillLinear(p, angle, stops);
    return image;
}

// Warm morning: peach into pink and lavender, a low sun and pale waves.
QImage peachMorning()
{
    QImage img = start(35, {{0, rgba("#FFD8A8")}, {0.5, rgba("#FFA8B5")}, {1, rgba("#C8A8EE")}});
    layer(img, 6, [](QPainter& p) {
        glow(p, {kWidth * 0.22, kHeight * 0.25}, 420, rgba("#FFF3C4"), 0.9);
        glow(p, {kWidth * 0.85, kHeight * 0.85}, 380, rgba("#FF8FB1"), 0.6);
    });
    layer(img, 10, [](QPainter& p) {
        disc(p, {kWidth * 0.68, kHeight * 0.36}, 120, rgba("#FFFFFF", 0.22));
        disc(p, {kWidth * 0.76, kHeight * 0.30}, 60, rgba("#FFFFFF", 0.18));
    });
    layer(img, 4, [](QPainter& p) {
        wave(p, kHeight * 0.70, 18, 700, 0.3, rgba("#FFFFFF", 0.20), rgba("#FFFFFF", 0.05));
        wave(p, kHeight * 0.78, 22, 520, 2.1, rgba("#FFE3EC", 0.28), rgba("#FFFFFF", 0.08));
        wave(p, kHeight * 0.88, 16, 610, 4.0, rgba("#FFFFFF", 0.30), rgba("#FFFFFF", 0.12));
    });
    return img;
}

// Deep water: navy to teal, layered swells and light from above.
QImage ocean()
{
    QImage img = start(90, {{0, rgba("#0E2A55")}, {0.55, rgba("#1A6A94")}, {1, rgba("#47BCCB")}});
    layer(img, 8, [](QPainter& p) {
        glow(p, {kWidth * 0.5, -kHeight * 0.05}, 520, rgba("#BFF4FF"), 0.55);
        glow(p, {kWidth * 0.15, kHeight * 0.9}, 300, rgba("#2EC4B6"), 0.35);
    });
    layer(img, 3, [](QPainter& p) {
        wave(p, kHeight * 0.55, 20, 820, 0.0, rgba("#3FA7C9", 0.35), rgba("#1B6E8F", 0.10));
        wave(p, kHeight * 0.66, 24, 640, 1.4, rgba("#58C3D6", 0.35), rgba("#1F7FA0", 0.15));
        wave(p, kHeight * 0.77, 18, 720, 2.9, rgba("#7DD8E0", 0.40), rgba("#2A93B0", 0.20));
        wave(p, kHeight * 0.88, 14, 560, 4.4, rgba("#A5ECEF", 0.45), rgba("#5CC6D4", 0.30));
    });
    return img;
}

// Night aurora: dark indigo with curtains of green and violet light.
QImage aurora()
{
    QImage img = start(100, {{0, rgba("#14122E")}, {0.6, rgba("#24214F")}, {1, rgba("#302A63")}});
    layer(img, 14, [](QPainter& p) {
        ribbon(p, kWidth * 0.12, 90, 60, 520, 0.5, rgba("#5EF2B0", 0.45), 0.35);
        ribbon(p, kWidth * 0.34, 120, 70, 640, 2.0, rgba("#43D9C2", 0.38), 0.25);
        ribbon(p, kWidth * 0.58, 105, 65, 580, 3.5, rgba("#A66CFF", 0.40), 0.30);
        ribbon(p, kWidth * 0.80, 80, 50, 500, 5.0, rgba("#C77DFF", 0.35), 0.20);
    }, QPainter::CompositionMode_Plus);
    layer(img, 8, [](QPainter& p) {
        glow(p, {kWidth * 0.5, kHeight * 1.1}, 500, rgba("#6C4AB6"), 0.45);
    });
    return img;
}

// Fresh mint: light greens with soft overlapping blobs.
QImage mint()
{
    QImage img = start(30, {{0, rgba("#E6F7EA")}, {0.5, rgba("#B9E6C9")}, {1, rgba("#8FD3B0")}});
    layer(img, 18, [](QPainter& p) {
        disc(p, {kWidth * 0.20, kHeight * 0.70}, 170, rgba("#74C69D", 0.45));
        disc(p, {kWidth * 0.42, kHeight * 0.30}, 130, rgba("#FFFFFF", 0.45));
        disc(p, {kWidth * 0.70, kHeight * 0.62}, 200, rgba("#95D5B2", 0.55));
        disc(p, {kWidth * 0.88, kHeight * 0.22}, 110, rgba("#D8F3DC", 0.70));
        disc(p, {kWidth * 0.55, kHeight * 0.95}, 140, rgba("#52B788", 0.30));
    });
    layer(img, 6, [](QPainter& p) { glow(p, {kWidth * 0.35, kHeight * 0.2}, 420, rgba("#FFFFFF"), 0.5); });
    return img;
}

// Dusk: night blue over an orange horizon with layered hills.
QImage dusk()
{
    QImage img =
        start(90, {{0, rgba("#141E46")}, {0.45, rgba("#5B3F7A")}, {0.8, rgba("#E98A6E")}, {1, rgba("#F7B27A")}});
    layer(img, 10, [](QPainter& p) {
        glow(p, {kWidth * 0.58, kHeight * 0.78}, 420, rgba("#FFC58A"), 0.8);
    });
    layer(img, 2, [](QPainter& p) {
        wave(p, kHeight * 0.74, 26, 900, 1.0, rgba("#6B3F78", 0.75), rgba("#4A2C63", 0.85), -0.02);
        wave(p, kHeight * 0.82, 22, 700, 3.0, rgba("#4B2C62", 0.85), rgba("#331E4C", 0.95), 0.03);
        wave(p, kHeight * 0.91, 14, 600, 5.2, rgba("#2E1B45", 0.95), rgba("#1F1233", 1.0), -0.01);
    });
    return img;
}

// Pastel mesh: large blurred patches of pink, blue, yellow and lilac.
QImage pastelMesh()
{
    QImage img = start(0, {{0, rgba("#FDF6FF")}, {1, rgba("#F3F8FF")}});
    layer(img, 40, [](QPainter& p) {
        disc(p, {kWidth * 0.15, kHeight * 0.25}, 260, rgba("#FFC8DD", 0.9));
        disc(p, {kWidth * 0.80, kHeight * 0.20}, 240, rgba("#BDE0FE", 0.9));
        disc(p, {kWidth * 0.55, kHeight * 0.80}, 280, rgba("#FFF1B5", 0.9));
        disc(p, {kWidth * 0.10, kHeight * 0.95}, 200, rgba("#CDB4DB", 0.9));
        disc(p, {kWidth * 0.95, kHeight * 0.85}, 220, rgba("#A2D2FF", 0.8));
        disc(p, {kWidth * 0.45, kHeight * 0.35}, 160, rgba("#FFAFCC", 0.5));
    });
    return img;
}

// Dunes: sand tones in layered curves under a warm light.
QImage dunes()
{
    QImage img = start(80, {{0, rgba("#FBF3E6")}, {0.6, rgba("#F0DCC0")}, {1, rgba("#DDB98C")}});
    layer(img, 10, [](QPainter& p) { glow(p, {kWidth * 0.82, kHeight * 0.12}, 460, rgba("#FFF7E0"), 0.9); });
    layer(img, 3, [](QPainter& p) {
        wave(p, kHeight * 0.50, 40, 1400, 0.8, rgba("#EED5B3", 0.85), rgba("#E2C196", 0.9), 0.08);
        wave(p, kHeight * 0.63, 45, 1200, 2.6, rgba("#E3BE90", 0.9), rgba("#D4A373", 0.9), -0.10);
        wave(p, kHeight * 0.78, 35, 1000, 4.1, rgba("#D9AC7A", 0.9), rgba("#C28D5C", 0.95), 0.06);
        wave(p, kHeight * 0.92, 25, 900, 5.5, rgba("#C99766", 0.95), rgba("#B07D4F", 1.0), -0.04);
    });
    return img;
}

// Graphite: dark greys with faint beams of light and wide rings.
QImage graphite()
{
    QImage img = start(60, {{0, rgba("#1C1C22")}, {0.5, rgba("#2A2A33")}, {1, rgba("#3A3A47")}});
    layer(img, 16, [](QPainter& p) {
        p.save();
        p.translate(kWidth * 0.3, -kHeight * 0.1);
        p.rotate(28);
        for (int i = 0; i < 3; ++i) {
            QLinearGradient g(0, 0, 0, kHeight * 1.4);
            g.setColorAt(0, rgba("#FFFFFF", 0.10 - i * 0.02));
            g.setColorAt(1, rgba("#FFFFFF", 0.0));
            p.fillRect(QRectF(i * 150.0, 0, 70.0 + i * 25.0, kHeight * 1.4), g);
        }
        p.restore();
    }, QPainter::CompositionMode_Plus);
    layer(img, 2, [](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 4; ++i) {
            p.setPen(QPen(rgba("#9AA0B5", 0.10), 3));
            p.drawEllipse(QPointF(kWidth * 0.78, kHeight * 0.72), 70.0 * i, 70.0 * i);
        }
    });
    layer(img, 8, [](QPainter& p) { glow(p, {kWidth * 0.78, kHeight * 0.72}, 300, rgba("#6F7BD8"), 0.25); });
    return img;
}

bool writeWebp(const QImage& picture, const std::filesystem::path& file)
{
    const QImage rgba8 = picture.convertToFormat(QImage::Format_RGBA8888);
    WebPConfig config;
    WebPPicture pic;
    if (!WebPConfigPreset(&config, WEBP_PRESET_PICTURE, kQuality) || !WebPPictureInit(&pic))
        return false;
    config.method = 6;
    config.use_sharp_yuv = 1;
    pic.use_argb = 1;
    pic.width = rgba8.width();
    pic.height = rgba8.height();
    // Opaque pictures: importing RGB keeps the alpha plane out of the file.
    QImage rgb = rgba8.convertToFormat(QImage::Format_RGB888);
    if (!WebPPictureImportRGB(&pic, rgb.constBits(), static_cast<int>(rgb.bytesPerLine())))
        return false;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &pic) != 0;
    WebPPictureFree(&pic);
    if (ok) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(writer.mem), static_cast<std::streamsize>(writer.size));
        std::printf("%s: %zu bytes\n", file.filename().c_str(), writer.size);
    }
    WebPMemoryWriterClear(&writer);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [preview folder]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::vector<std::function<QImage()>> makers{peachMorning, ocean, aurora, mint,
                                                      dusk,         pastelMesh, dunes, graphite};
    for (std::size_t i = 0; i < makers.size(); ++i) {
        const std::string name = "custom_" + std::to_string(i + 1);
        const QImage small = makers[i]();
        const QImage full =
            small.scaled(kFinalWidth, kFinalHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage thumbnail =
            small.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!writeWebp(full, out / (name + ".webp")) || !writeWebp(thumbnail, out / (name + "_preview.webp"))) {
            std::fprintf(stderr, "could not encode %s\n", name.c_str());
            return 1;
        }
        if (argc > 2)
            small.save(QString::fromStdString((std::filesystem::path(argv[2]) / (name + ".png")).string()));
    }
    return 0;
}
