// The focus canvas's readout of the focus point in whole video pixels:
// "X: %.0f" over "Y: %.0f" (the top-left corner reads X: 0 and Y: 0), in
// small monospaced white text, 4 points apart, padded 6 points on a black
// box at 60 % with 4-point corners. `canvasSize` is carried and not used in
// drawing. A readout without a VideoConfig reads as a zero-sized video.
// Plain value drawn by the canvas; main thread (it measures text).
#pragma once

#include "project/VideoConfig.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <memory>

class QPainter;

namespace daderuz::ui::timeline {

struct CoordinateInfo {
    static constexpr double kPadding = 6;
    static constexpr double kLineSpacing = 4;
    static constexpr double kCornerRadius = 4;

    QPointF controlPoint; // normalised
    QSizeF canvasSize;
    std::shared_ptr<const project::VideoConfig> videoConfig;

    // The two lines, X then Y.
    [[nodiscard]] std::array<QString, 2> texts() const;
    // The caption style with the monospaced design.
    [[nodiscard]] static QFont font();
    // The box, centred on `centre`.
    [[nodiscard]] QRectF rect(QPointF centre) const;
    void paint(QPainter& painter, QPointF centre) const;
};

} // namespace daderuz::ui::timeline
