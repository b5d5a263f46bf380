/*
 * Draws the video row as one rounded translucent bar: the height setters fix the widget to the row
 * height, barRect centres a content-height bar across the full width, and paintEvent fills only
 * the part near the exposed area.
 */
#include "ui/timeline/VideoTrack.h"

#include "ui/common/SystemColors.h"
#include "ui/timeline/TimelineBars.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace daderuz::ui::timeline {

VideoTrack::VideoTrack(double trackHeight, double trackContentHeight, QWidget* parent)
    : QWidget(parent), m_trackHeight(trackHeight), m_trackContentHeight(trackContentHeight)
{
    // Negative heights count as 0 and fractions round up, so a row of 31.2 gives a fixed height of
    // 32.
    setFixedHeight(static_cast<int>(std::ceil(std::max(0.0, trackHeight))));
}

void VideoTrack::setTrackHeights(double trackHeight, double trackContentHeight)
{
    m_trackHeight = trackHeight;
    m_trackContentHeight = trackContentHeight;
    setFixedHeight(static_cast<int>(std::ceil(std::max(0.0, trackHeight))));
    update();
}

QRectF VideoTrack::barRect() const
{
    return QRectF(0, (m_trackHeight - m_trackContentHeight) / 2, width(), m_trackContentHeight);
}

QColor VideoTrack::barColour() { return colors::withAlpha(colors::fromHex(QString::fromLatin1(kColour)), kOpacity); }

void VideoTrack::paintEvent(QPaintEvent* event)
{
    const QRectF exposed = event->rect();
    const QRectF drawn = barPartNear(barRect(), exposed, kCornerRadius);
    // Nothing of the bar lies near the exposed area, so no painter is made.
    if (drawn.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(exposed);
    QPainterPath path;
    path.addRoundedRect(drawn, kCornerRadius, kCornerRadius);
    p.fillPath(path, barColour());
}

} // namespace daderuz::ui::timeline
