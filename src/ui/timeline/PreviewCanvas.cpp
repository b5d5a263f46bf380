/*
 * Draws the fitted canvas in layers and turns pointer presses on it into focus drags. paintEvent
 * recomputes the canvas rectangle from the widget size on every call, so a resize needs no stored
 * geometry, and then paints backdrop, picture or tint, grid, point and readout in that order. The
 * press, move and release handlers share m_pressAt and m_dragging: a press inside the canvas sets
 * them, a move past the threshold hands each position to dragTo, and a left release clears them.
 * dragTo is the only path that writes the point from the pointer.
 */
#include "ui/timeline/PreviewCanvas.h"

#include "project/LanguageManager.h"
#include "ui/timeline/ControlPoint.h"
#include "ui/timeline/CoordinateInfo.h"
#include "ui/timeline/GridLines.h"
#include "ui/timeline/ZoomFocusGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace daderuz::ui::timeline {

namespace {

constexpr double kGridLineWidth = 0.5;

// `image` scaled to cover `target` with its aspect ratio kept, centred.
QRectF coveringRect(QSizeF image, const QRectF& target)
{
    // An empty image size has nothing to scale, so the target itself is used.
    if (image.isEmpty())
        return target;
    // Expanding keeps the larger factor: a 100×50 image on a 160×90 target scales by max(1.6, 1.8)
    // to 180×90 and overhangs by 10 points on each side, which the canvas clip in paintEvent cuts
    // off.
    const QSizeF scaled = image.scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    return {target.center().x() - scaled.width() / 2, target.center().y() - scaled.height() / 2, scaled.width(),
            scaled.height()};
}

} // namespace

PreviewCanvas::PreviewCanvas(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("PreviewCanvas"));
    // The readout's digits are not translated, but the canvas redraws with
    // every other text of the window when the language changes.
    project::LanguageManager::observeLanguage(this, [this] { update(); });
}

void PreviewCanvas::setControlPoint(QPointF normalized)
{
    // An unchanged point skips the repaint.
    if (m_options.controlPoint == normalized)
        return;
    m_options.controlPoint = normalized;
    update();
}

void PreviewCanvas::setAspectRatio(double aspectRatio)
{
    // No equality check here, so every call repaints.
    m_options.aspectRatio = aspectRatio;
    update();
}

void PreviewCanvas::setBackgroundImage(std::optional<QImage> image)
{
    m_options.backgroundImage = std::move(image);
    update();
}

void PreviewCanvas::setBackdrop(QColor colour, double cornerRadius)
{
    m_backdrop = colour;
    m_backdropCornerRadius = cornerRadius;
    update();
}

QRectF PreviewCanvas::canvasRect() const
{
    return fittedCanvasRect(QSizeF(size()), m_options.aspectRatio);
}

QRectF PreviewCanvas::coordinateInfoRect() const
{
    const QRectF canvas = canvasRect();
    const CoordinateInfo info{m_options.controlPoint, canvas.size(), m_options.videoConfig};
    return info.rect(canvas.topLeft() + coordinateInfoCentre(canvas.size()));
}

QStringList PreviewCanvas::coordinateTexts() const
{
    // Only the first two of the readout's lines are returned.
    const auto lines = CoordinateInfo{m_options.controlPoint, canvasRect().size(), m_options.videoConfig}.texts();
    return {lines[0], lines[1]};
}

void PreviewCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The backdrop is filled first and then becomes the clip, so everything painted afterwards
    // stays inside its rounded corners.
    if (m_backdrop) {
        QPainterPath backdrop;
        backdrop.addRoundedRect(QRectF(rect()), m_backdropCornerRadius, m_backdropCornerRadius);
        p.fillPath(backdrop, *m_backdrop);
        p.setClipPath(backdrop);
    }
    const QRectF canvas = canvasRect();
    if (m_options.backgroundImage && !m_options.backgroundImage->isNull()) {
        // The save/restore pair keeps the image's clip and smooth scaling away from the grid,
        // point and readout.
        p.save();
        // IntersectClip combines the canvas clip with the backdrop's instead of replacing it.
        p.setClipRect(canvas, Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage& image = *m_options.backgroundImage;
        p.drawImage(coveringRect(QSizeF(image.size()), canvas), image);
        p.restore();
    } else {
        p.fillRect(canvas, QColor(0, 0, 0, 26));
    }

    // From here on, the grid, point and readout are drawn in canvas coordinates, with the origin
    // at the canvas's top-left.
    p.translate(canvas.topLeft());
    QPen grid(QColor(255, 255, 255, 51), kGridLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    grid.setMiterLimit(10);
    p.strokePath(GridLines{canvas.size(), kFocusGridDivisions}.path(), grid);

    ControlPoint{focusInCanvas(m_options.controlPoint, canvas.size()), m_options.controlPointSize,
                 m_options.crosshairLength}
        .paint(p);
    CoordinateInfo{m_options.controlPoint, canvas.size(), m_options.videoConfig}.paint(
        p, coordinateInfoCentre(canvas.size()));
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event)
{
    // An ignored press goes on to the parent, and m_pressAt stays unset, so later moves do
    // nothing.
    if (event->button() != Qt::LeftButton || !canvasRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_pressAt = event->position();
    // A new press always starts below the drag threshold.
    m_dragging = false;
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    // The threshold is checked only until the drag starts; after that, every move drags.
    if (!m_dragging && !isFocusDrag(*m_pressAt, event->position()))
        return;
    m_dragging = true;
    dragTo(event->position());
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt.reset();
    m_dragging = false;
}

void PreviewCanvas::dragTo(QPointF widgetPosition)
{
    const QRectF canvas = canvasRect();
    // The pointer is made relative to the canvas before it is normalised against the canvas size.
    const QPointF point = normalizedFocusAt(widgetPosition - canvas.topLeft(), canvas.size());
    m_options.controlPoint = point;
    update();
    // The signal goes out before the pixel callback, with the same normalised point.
    emit controlPointChanged(point);
    if (m_options.onControlPointChanged) {
        // Without a VideoConfig, the pixel conversion gets a width and height of 0.
        const double w = m_options.videoConfig ? m_options.videoConfig->inputWidth() : 0;
        const double h = m_options.videoConfig ? m_options.videoConfig->inputHeight() : 0;
        m_options.onControlPointChanged(focusInVideoPixels(point, w, h));
    }
}

} // namespace daderuz::ui::timeline
