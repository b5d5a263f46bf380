/*
 * Draws an indeterminate progress wheel of twelve spokes. A timer advances the bright spoke every
 * 80 ms, so a full turn takes 960 ms. It runs only between show and hide events.
 */
#include "ui/account/Spinner.h"

#include <QPainter>

namespace daderuz::ui {

namespace {
constexpr int kSpokes = 12;
}

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void Spinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    QPen pen;
    pen.setWidthF(std::max(1.5, radius / 5.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor spoke = m_color;
        // Each step back makes a spoke dimmer: age 0 is opaque at 255, and age 11 is 255 − 198 =
        // 57. For a 26-pixel spinner the radius is 13, the pen is 2.6 wide, and each spoke runs
        // from 5.85 to 11.7 out.
        spoke.setAlpha(255 - age * 18);
        pen.setColor(spoke);
        p.setPen(pen);
        p.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        p.rotate(-360.0 / kSpokes);
    }
}

} // namespace daderuz::ui
