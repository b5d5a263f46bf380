/*
 * Renders the application icon as a square pixmap of `side` logical pixels: the theme's "daderuz"
 * icon when the theme has one, else the SVG from the resources drawn at device resolution, else a
 * null pixmap.
 */
#include "ui/common/AppIconImage.h"

#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace daderuz::ui {

QPixmap appIconImage(int side, qreal devicePixelRatio)
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("daderuz"));
    if (!themed.isNull())
        return themed.pixmap(QSize(side, side), devicePixelRatio);
    const QString drawing = QStringLiteral(":/icons/daderuz.svg");
    QSvgRenderer renderer;
    if (!QFile::exists(drawing) || !renderer.load(drawing) || side <= 0)
        return {};
    // The size in device pixels, rounded and at least one: side 24 at ratio 1.5 gives 36.
    const int pixels = std::max(1, static_cast<int>(std::lround(side * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace daderuz::ui
