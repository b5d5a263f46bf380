#include "ui/editor/SidebarScrollView.h"

#include "ui/common/SystemColors.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace daderuz::ui {

// ---- CustomScroller

CustomScroller::CustomScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize CustomScroller::sizeHint() const { return {kWidth, QScrollBar::sizeHint().height()}; }

QRect CustomScroller::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void CustomScroller::paintEvent(QPaintEvent*)
{
    // No track and no arrows: the knob alone, slim and rounded.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF knob = QRectF(knobRect()).adjusted(2, 1, -2, -1);
    const double radius = knob.width() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(colors::withAlpha(QColor(0, 0, 0), isSliderDown() ? 0.5 : 0.35));
    p.drawRoundedRect(knob, radius, radius);
}

// ---- CustomScrollView

CustomScrollView::CustomScrollView(QWidget* parent) : QScrollArea(parent)
{
    setVerticalScrollBar(new CustomScroller);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    // No background of its own: the window shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void CustomScrollView::setContent(QWidget* content)
{
    if (QWidget* old = takeWidget())
        delete old;
    content->setAutoFillBackground(false);
    setWidget(content);
    content->installEventFilter(this);
    pinContent();
}

bool CustomScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        pinContent();
    return QScrollArea::eventFilter(watched, event);
}

void CustomScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    pinContent();
}

void CustomScrollView::pinContent()
{
    QWidget* content = widget();
    if (!content)
        return;
    const int width = viewport()->width();
    const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    // Showing or hiding the scroller after this resize narrows or widens the
    // visible area, which comes back here as a resize of the viewport.
    content->resize(width, std::max(0, wanted));
}

} // namespace daderuz::ui
