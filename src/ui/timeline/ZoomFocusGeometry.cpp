/*
 * Pure geometry and text helpers for the zoom panel. They fit the focus canvas into the space it
 * is offered, turn a pointer position into a 0...1 focus point, convert that point to video pixels
 * and back, and map a zoom factor to its label and to its slider step.
 */
#include "ui/timeline/ZoomFocusGeometry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>

namespace daderuz::ui::timeline {

QRectF fittedCanvasRect(QSizeF offered, double aspectRatio)
{
    const double w = offered.width();
    const double h = offered.height();
    if (!(aspectRatio > 0) || !std::isfinite(aspectRatio))
        return {0, 0, w, h};
    // The canvas takes the full width when the height allows it. Offered 400×300 at 16:9 needs 225
    // high, so the canvas is 400×225 at (0, 37.5). Offered 400×200 gives 355.6×200 at (22.2, 0).
    QSizeF size = h >= w / aspectRatio ? QSizeF(w, w / aspectRatio) : QSizeF(aspectRatio * h, h);
    return {(w - size.width()) / 2, (h - size.height()) / 2, size.width(), size.height()};
}

QPointF normalizedFocusAt(QPointF pointer, QSizeF canvas)
{
    if (canvas.width() <= 0 || canvas.height() <= 0)
        return {0, 0};
    // Upper limit first, then the lower one; a position that is no number
    // (a broken event) reads as 0 rather than reaching the scene.
    const auto clamp = [](double v) { return std::isnan(v) ? 0.0 : std::max(std::min(v, 1.0), 0.0); };
    // A pointer at (250, 50) on a 200×100 canvas gives (1, 0.5).
    return {clamp(pointer.x() / canvas.width()), clamp(pointer.y() / canvas.height())};
}

QPointF focusInVideoPixels(QPointF normalized, double inputWidth, double inputHeight)
{
    return {normalized.x() * inputWidth, normalized.y() * inputHeight};
}

QPointF normalizedFocusFromPixels(QPointF pixels, double inputWidth, double inputHeight)
{
    // Pixels (960, 540) in a 1920×1080 video give (0.5, 0.5).
    return {inputWidth > 0 ? pixels.x() / inputWidth : 0.5, inputHeight > 0 ? pixels.y() / inputHeight : 0.5};
}

QPointF focusInCanvas(QPointF normalized, QSizeF canvas)
{
    return {normalized.x() * canvas.width(), normalized.y() * canvas.height()};
}

QPointF coordinateInfoCentre(QSizeF canvas)
{
    return {canvas.width() - kCoordinateInfoInsetRight, kCoordinateInfoInsetTop};
}

bool isFocusDrag(QPointF press, QPointF now)
{
    // The test is inclusive: a move of (6, 8) from the press is exactly 10 points and counts.
    return std::hypot(now.x() - press.x(), now.y() - press.y()) >= kFocusDragMinimumDistance;
}

QString printfText(const char* format, double value)
{
    std::array<char, 64> text{};
    // snprintf cuts a result longer than 63 characters and ends it with a zero, so the Latin-1
    // read stops inside the buffer.
    std::snprintf(text.data(), text.size(), format, value);
    return QString::fromLatin1(text.data());
}

QString zoomLabelText(const QString& zoomWord, float zoom)
{
    return zoomWord + QStringLiteral(": ") + printfText("%.1f", static_cast<double>(zoom)) + QLatin1Char('x');
}

int zoomSliderPosition(float zoom)
{
    // Not a number gives the slider's first step, the step of the minimum zoom.
    if (std::isnan(zoom))
        return 0;
    const double clamped = std::clamp(static_cast<double>(zoom), double(kMinimumZoom), double(kMaximumZoom));
    // The factor is clamped into range first, then rounded to the nearest step: a factor 1.5 above
    // the minimum gives step 1500.
    return static_cast<int>(std::lround((clamped - kMinimumZoom) * kZoomSliderStepsPerUnit));
}

float zoomForSliderPosition(int position)
{
    // This is the inverse, and it does not clamp: step 1500 gives the minimum plus 1.5.
    return static_cast<float>(kMinimumZoom + static_cast<double>(position) / kZoomSliderStepsPerUnit);
}

} // namespace daderuz::ui::timeline
