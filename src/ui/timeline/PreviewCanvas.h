// The zoom focus canvas: a rectangle of the screen video's aspect ratio,
// fitted into the widget and centred (the bands left over stay unpainted, so
// what lies behind shows), carrying from bottom to top the background picture
// (or, without one, black at 10 %), a 4 × 4 grid in white at 20 %, the focus
// point (ControlPoint) and, centred at (canvas width − 80, 20), the readout
// of the point in video pixels (CoordinateInfo).
//
// A press inside the canvas rectangle becomes a drag once the pointer is 10
// points from where it went down; from then on every pointer move puts the
// focus point under the pointer, clamped to the canvas's edges, writes it
// through the binding (controlPointChanged) and then calls
// onControlPointChanged with the point in video pixels. A click, a shorter
// press or the end of a drag changes nothing. The point's own value comes
// from its owner (setControlPoint); the canvas keeps no other state.
//
// The scene's VideoConfig must outlive the canvas (it is shared). Main
// thread only.
#pragma once

#include "project/VideoConfig.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace daderuz::ui::timeline {

class PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QImage> backgroundImage;
        QPointF controlPoint{0.5, 0.5}; // normalised, top-left origin
        double aspectRatio = 16.0 / 9.0;
        // Called with the focus point in video pixels at every step of a drag.
        std::function<void(QPointF pixels)> onControlPointChanged;
        std::shared_ptr<const project::VideoConfig> videoConfig;
        double controlPointSize = 16;
        double crosshairLength = 12;
        double crosshairWidth = 1; // carried; the crosshair is always 1 point thick
    };

    explicit PreviewCanvas(Options options, QWidget* parent = nullptr);

    [[nodiscard]] QPointF controlPoint() const { return m_options.controlPoint; }
    // The owner's value of the point (the binding's read side); no callback.
    void setControlPoint(QPointF normalized);
    [[nodiscard]] double aspectRatio() const { return m_options.aspectRatio; }
    void setAspectRatio(double aspectRatio);
    void setBackgroundImage(std::optional<QImage> image);
    [[nodiscard]] const std::optional<QImage>& backgroundImage() const { return m_options.backgroundImage; }
    [[nodiscard]] double controlPointSize() const { return m_options.controlPointSize; }
    [[nodiscard]] double crosshairLength() const { return m_options.crosshairLength; }
    [[nodiscard]] double crosshairWidth() const { return m_options.crosshairWidth; }

    // Fills the widget's whole rectangle, rounded with `cornerRadius`, with
    // `colour` under the canvas and clips the drawing to it: the host's
    // backing for the bands beside the canvas. None by default.
    void setBackdrop(QColor colour, double cornerRadius);

    // The canvas rectangle in widget coordinates.
    [[nodiscard]] QRectF canvasRect() const;
    // The readout's box in widget coordinates.
    [[nodiscard]] QRectF coordinateInfoRect() const;
    // The readout's two lines as drawn now.
    [[nodiscard]] QStringList coordinateTexts() const;

signals:
    // The binding's write side: the point moved by a drag (normalised).
    void controlPointChanged(QPointF normalized);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragTo(QPointF widgetPosition);

    Options m_options;
    std::optional<QColor> m_backdrop;
    double m_backdropCornerRadius = 0;
    std::optional<QPointF> m_pressAt; // widget coordinates, while the button is down
    bool m_dragging = false;
};

} // namespace daderuz::ui::timeline
