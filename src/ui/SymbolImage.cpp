/*
 * Renders SVG resources into transparent pixmaps at the display's pixel ratio; symbols are then
 * tinted in one colour, while the application icon prefers the desktop theme's.
 */
#include "ui/SymbolImage.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

namespace daderuz::ui {

namespace {

QPixmap render(const QString& path, QSize size)
{
    if (!QFile::exists(path))
        return {};
    QSvgRenderer svg(path);
    if (!svg.isValid())
        return {};
    // Without an application object the ratio is 1; at ratio 2 a 16×16 request gives a 32×32
    // pixmap that still paints as 16×16 logical pixels.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

} // namespace

QPixmap symbolImage(const QString& name, const QColor& color, QSize size)
{
    QPixmap pixmap = render(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"), size);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the drawing's alpha and replaces its colour, so painted pixels take `color`
    // and transparent ones stay clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
    return pixmap;
}

QPixmap appIconImage(QSize size)
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("daderuz"));
    if (!themed.isNull())
        return themed.pixmap(size);
    return render(QStringLiteral(":/icons/daderuz.svg"), size);
}

} // namespace daderuz::ui
