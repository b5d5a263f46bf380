/*
 * Draws a white open arc and spins it by repainting at the angle from a looping QVariantAnimation.
 * The animation runs from 0 to 360 degrees every kTurnMs; each value is stored in m_angle and
 * triggers a repaint. Showing the widget starts the animation and hiding it stops it.
 */
#include "ui/recording/LoadingIndicator.h"

#include <QPainter>
#include <QPainterPath>

namespace daderuz::ui {

namespace {
constexpr double kLineWidth = 3.0;
constexpr double kArcFraction = 0.7;
} // namespace

LoadingIndicator::LoadingIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(kTurnMs);
    // A loop count of -1 repeats the turn until stop() is called.
    m_turn.setLoopCount(-1);
    m_turn.setEasingCurve(QEasingCurve::Linear);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

void LoadingIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_isAnimating = true;
    m_turn.start();
}

void LoadingIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_isAnimating = false;
    m_turn.stop();
    // The angle is reset, so angle() reads 0 while the widget is hidden.
    m_angle = 0;
}

void LoadingIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Translating to the centre, rotating, and translating back turns the drawing about the
    // widget's middle rather than its corner.
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.rotate(m_angle); // clockwise on screen
    p.translate(-centre);
    QPen pen(Qt::white, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    // The stroke stays inside the frame.
    const QRectF circle = QRectF(rect()).adjusted(kLineWidth / 2, kLineWidth / 2, -kLineWidth / 2, -kLineWidth / 2);
    // From three o'clock, clockwise (Qt's angles run counter-clockwise).
    QPainterPath arc;
    // Angle 0 is three o'clock. The negative sweep of 360 × 0.7 = 252 degrees runs clockwise. With
    // a 24 px side and a 3 px pen, the circle rect spans 1.5 to 22.5 px, so the stroke stays
    // inside.
    arc.arcMoveTo(circle, 0);
    arc.arcTo(circle, 0, -360.0 * kArcFraction);
    p.drawPath(arc);
}

} // namespace daderuz::ui
