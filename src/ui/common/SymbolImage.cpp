/*
 * Turns the built-in SVG drawings under ":/icons/" into one-colour pixmaps, and SymbolView shows
 * one of them at a fixed square size. symbolImage() renders anew on each call, scaled to the
 * device pixel ratio and tinted by composition. A missing drawing or a side that is not positive
 * gives a null pixmap and one warning per name. SymbolView keeps only the name and colour, and
 * asks for a fresh pixmap on every paint.
 */
#include "ui/common/SymbolImage.h"

#include "base/Log.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

namespace daderuz::ui {

namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/icons/") + name + QStringLiteral(".svg"); }

} // namespace

bool hasSymbol(const QString& name) { return QFile::exists(resourcePath(name)); }

QPixmap symbolImage(const QString& name, int side, const QColor& colour, qreal devicePixelRatio)
{
    QSvgRenderer renderer;
    if (!hasSymbol(name) || !renderer.load(resourcePath(name)) || side <= 0) {
        // Names already warned about, so a view that repaints with a missing symbol logs it once
        // rather than on every paint.
        static QSet<QString> reported;
        if (!reported.contains(name)) {
            reported.insert(name);
            LOGW("No drawing of the symbol {}", name.toStdString());
        }
        return {};
    }
    // Device pixels, at least one: a side of 20 at a ratio of 1.5 gives 30.
    const int pixels = std::max(1, static_cast<int>(std::lround(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaled to fit, aspect ratio kept, centred.
        QSizeF drawn = renderer.viewBoxF().size();
        drawn.scale(pixels, pixels, Qt::KeepAspectRatio);
        renderer.render(&p, QRectF((pixels - drawn.width()) / 2, (pixels - drawn.height()) / 2, drawn.width(),
                                   drawn.height()));
        // The drawing's coverage, in the wanted colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, the pixmap draws at `side` logical pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

SymbolView::SymbolView(const QString& name, int side, const QColor& colour, QWidget* parent)
    : QWidget(parent), m_name(name), m_colour(colour)
{
    setFixedSize(side, side);
    // Clicks pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString& name, const QColor& colour)
{
    // An unchanged name and colour skip the repaint.
    if (name == m_name && colour == m_colour)
        return;
    m_name = name;
    m_colour = colour;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, symbolImage(m_name, width(), m_colour, devicePixelRatioF()));
}

} // namespace daderuz::ui
