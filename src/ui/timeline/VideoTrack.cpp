#include "ui/timeline/VideoTrack.h"

#include "ui/common/SystemColors.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace daderuz::ui::timeline {

VideoTrack::VideoTrack(double trackHeight, double trackContentHeight, QWidget* parent)
    : QWidget(parent), m_trackHeight(trackHeight), m_trackContentHeight(trackContentHeight)
{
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
    // Only the part of a long bar near the exposed rectangle is drawn; ends
    // cut off there lie outside it, so the picture is the same.
    const QRectF bar = barRect();
    const QRectF exposed = event->rect();
    const double reach = 2 * kCornerRadius + 1;
    QRectF drawn = bar;
    drawn.setLeft(std::max(bar.left(), exposed.left() - reach));
    drawn.setRight(std::min(bar.right(), exposed.right() + reach));
    if (drawn.width() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(exposed);
    QPainterPath path;
    path.addRoundedRect(drawn, kCornerRadius, kCornerRadius);
    p.fillPath(path, barColour());
}

} // namespace daderuz::ui::timeline
