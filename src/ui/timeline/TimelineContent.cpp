#include "ui/timeline/TimelineContent.h"

#include "base/SettingsKeys.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/PlayHead.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineRuler.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/VideoTrack.h"
#include "ui/timeline/ZoomTrack.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace daderuz::ui::timeline {

namespace {

int wholePoints(double v)
{
    if (!std::isfinite(v) || v <= 0)
        return 0;
    return static_cast<int>(std::min(std::ceil(v), static_cast<double>(QWIDGETSIZE_MAX)));
}

} // namespace

TrackRowsLayout TrackRowsLayout::forHeight(double timelineHeight)
{
    TrackRowsLayout l;
    l.height = std::max(timelineHeight, kMinTimelineHeight);
    l.trackHeight = std::max(kMinTrackHeight, (l.height - kMinRulerHeight - kTrackSpacing) * 0.5);
    l.trackContentHeight = l.trackHeight * kTrackContentRatio;
    l.playHeadHeight = l.height - kMinRulerHeight;
    return l;
}

bool isTimelineClick(QPointF pressGlobal, QPointF releaseGlobal)
{
    const QPointF moved = releaseGlobal - pressGlobal;
    return std::hypot(moved.x(), moved.y()) < QApplication::startDragDistance();
}

QRect shownPartOf(const QWidget& widget)
{
    QRect shown = widget.rect();
    QPoint offset;
    for (const QWidget* w = &widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        shown &= w->parentWidget()->rect().translated(-offset);
    }
    return shown;
}

double timelineTimeAt(double x, double width, double duration)
{
    if (!(width > 0) || !(duration > 0))
        return 0;
    return std::max(0.0, std::min(duration, x / width * duration));
}

TimelineContent::TimelineContent(TimelineViewModel& viewModel, double timelineHeight, PlayHeadType activePlayHead,
                                 double previewPlayHeadTime, const base::Clock& clock,
                                 const base::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_clock(clock),
      m_defaults(defaults),
      m_timelineHeight(timelineHeight),
      m_rows(TrackRowsLayout::forHeight(timelineHeight)),
      m_activePlayHead(activePlayHead),
      m_previewPlayHeadTime(previewPlayHeadTime),
      m_lastHoverUpdateTime(clock.now())
{
    // Hover moves reach the content also while the pointer is over its rows.
    setAttribute(Qt::WA_Hover);
    m_ruler = new TimelineRuler(viewModel, contentWidth(), kMinMajorTickSpacing, this);
    m_videoTrack = new VideoTrack(m_rows.trackHeight, m_rows.trackContentHeight, this);
    m_zoomTrack = new ZoomTrack(viewModel, m_rows.trackHeight, m_rows.trackContentHeight, this);
    m_zoomTrack->setActivePlayHead(activePlayHead);
    m_zoomTrack->setCurrentPreviewTime(previewPlayHeadTime);
    m_previewPlayHead = new PlayHeadPreview(viewModel, previewPlayHeadTime, static_cast<int>(m_rows.playHeadHeight), this);
    m_playHead = new PlayHead(viewModel, activePlayHead, static_cast<int>(m_rows.playHeadHeight), this);
    m_previewPlayHead->raise();
    m_playHead->raise(); // the main head in front of everything

    m_previewOpacity = new QGraphicsOpacityEffect(m_previewPlayHead);
    m_previewOpacity->setOpacity(activePlayHead == PlayHeadType::preview ? 1.0 : 0.0);
    m_previewPlayHead->setGraphicsEffect(m_previewOpacity);
    m_previewFade = new QPropertyAnimation(m_previewOpacity, "opacity", this);
    m_previewFade->setDuration(kPreviewFadeMs);
    m_previewFade->setEasingCurve(QEasingCurve::InOutQuad);

    connect(m_zoomTrack, &ZoomTrack::scenesUpdateRequested, this, &TimelineContent::commitZoomGroupTimes);
    connect(&viewModel, &TimelineViewModel::scaleChanged, this, &TimelineContent::relayout);
    connect(&viewModel, &TimelineViewModel::durationChanged, this, &TimelineContent::relayout);
    // However the scrub ends (the pointer leaving, playback starting, a jump),
    // both heads stand at `lastTime` again.
    connect(&viewModel, &TimelineViewModel::scrubEnded, this, &TimelineContent::scrubEnded);
    connect(&viewModel, &TimelineViewModel::isPlayingChanged, this, [this](bool playing) {
        // After the operation that started playback has finished, as a view
        // update would see it.
        if (playing)
            QTimer::singleShot(0, this, &TimelineContent::playbackStarted);
    });
    // Presses and pinches over the rows' own views reach the content as well.
    qApp->installEventFilter(this);
    relayout();
}

TimelineContent::~TimelineContent() { qApp->removeEventFilter(this); }

double TimelineContent::contentWidth() const { return xForTime(m_viewModel.duration(), m_viewModel.scale()); }

double TimelineContent::previewPlayHeadOpacity() const { return m_previewOpacity->opacity(); }

void TimelineContent::setTimelineHeight(double timelineHeight)
{
    m_timelineHeight = timelineHeight;
    m_rows = TrackRowsLayout::forHeight(timelineHeight);
    relayout();
}

void TimelineContent::relayout()
{
    const double width = contentWidth();
    const int w = wholePoints(width);
    setFixedSize(w, wholePoints(m_rows.height));
    m_ruler->setTotalWidth(width);
    m_ruler->setGeometry(0, 0, w, wholePoints(TrackRowsLayout::kMinRulerHeight));
    m_videoTrack->setTrackHeights(m_rows.trackHeight, m_rows.trackContentHeight);
    m_videoTrack->setGeometry(0, wholePoints(m_rows.videoRowTop()), w, wholePoints(m_rows.trackHeight));
    m_zoomTrack->setTrackHeights(m_rows.trackHeight, m_rows.trackContentHeight);
    m_zoomTrack->setGeometry(0, wholePoints(m_rows.zoomRowTop()), w, wholePoints(m_rows.trackHeight));
    for (PlayHeadLine* head : {static_cast<PlayHeadLine*>(m_previewPlayHead), static_cast<PlayHeadLine*>(m_playHead)}) {
        head->setHeight(wholePoints(m_rows.playHeadHeight));
        head->move(head->x(), wholePoints(TrackRowsLayout::kMinRulerHeight));
    }
}

void TimelineContent::setActivePlayHead(PlayHeadType head)
{
    if (head == m_activePlayHead)
        return;
    m_activePlayHead = head;
    m_playHead->setActivePlayHead(head);
    m_zoomTrack->setActivePlayHead(head);
    m_previewFade->stop();
    m_previewFade->setStartValue(m_previewOpacity->opacity());
    m_previewFade->setEndValue(head == PlayHeadType::preview ? 1.0 : 0.0);
    m_previewFade->start();
}

void TimelineContent::setPreviewPlayHeadTime(double seconds)
{
    m_previewPlayHeadTime = seconds;
    m_previewPlayHead->setCurrentPreviewTime(seconds);
    m_zoomTrack->setCurrentPreviewTime(seconds);
    // The scene shows the scrubbed moment.
    if (m_activePlayHead == PlayHeadType::preview)
        m_viewModel.scrub(seconds);
}

void TimelineContent::scrubEnded()
{
    setActivePlayHead(PlayHeadType::main);
    setPreviewPlayHeadTime(m_viewModel.lastTime());
}

void TimelineContent::hoverMoved(double x)
{
    if (m_viewModel.isPlaying())
        return;
    const double throttleMs = base::Defaults::throttleInterval(m_defaults);
    if (throttleMs > 0) {
        const double now = m_clock.now();
        if (throttleMs > (now - m_lastHoverUpdateTime) * 1000.0)
            return;
        m_lastHoverUpdateTime = now;
    }
    setActivePlayHead(PlayHeadType::preview);
    setPreviewPlayHeadTime(timelineTimeAt(x, contentWidth(), m_viewModel.duration()));
}

void TimelineContent::hoverEnded()
{
    if (m_viewModel.isPlaying())
        return;
    m_viewModel.endScrub(); // the main head back at `lastTime` through scrubEnded()
}

void TimelineContent::clicked(double x)
{
    const double t = timelineTimeAt(x, contentWidth(), m_viewModel.duration());
    m_viewModel.setCurrentTime(t);
    m_viewModel.setLastTime(t);
    setActivePlayHead(PlayHeadType::main);
    if (m_viewModel.isPlaying())
        m_viewModel.document().playAudio(t);
}

void TimelineContent::playbackStarted()
{
    if (!m_viewModel.isPlaying())
        return;
    setActivePlayHead(PlayHeadType::main);
    m_viewModel.setCurrentTime(m_viewModel.lastTime());
    setPreviewPlayHeadTime(m_viewModel.lastTime());
}

void TimelineContent::pinchChanged(double magnification)
{
    if (!m_isPinchStarted) {
        m_viewModel.updatePreviewOffset();
        m_isPinchStarted = true;
    }
    const double newScale =
        std::max(m_viewModel.minScale, std::min(magnification * m_viewModel.scale(), m_viewModel.maxScale));
    QTimer::singleShot(0, this, [this, newScale] {
        if (m_viewModel.scale() != newScale)
            m_viewModel.setScale(newScale);
    });
}

void TimelineContent::pinchEnded()
{
    m_isPinchStarted = false;
    m_viewModel.updatePreviewOffset();
}

void TimelineContent::commitZoomGroupTimes(std::ptrdiff_t index, double startTime, double endTime)
{
    m_viewModel.document().requestZoomBlockTimes(index, startTime, endTime);
}

bool TimelineContent::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        // An entry scrubs nothing of its own. One the pointer makes comes
        // with its move (below); one without a move comes from a window
        // closing over the content, such as a block's menu whose entry lay
        // elsewhere over the timeline: the time stays where it stood until
        // the pointer moves.
        break;
    case QEvent::HoverMove:
        hoverMoved(mapFromGlobal(static_cast<QHoverEvent*>(event)->globalPosition()).x());
        break;
    case QEvent::HoverLeave:
        hoverEnded();
        break;
    case QEvent::MouseButtonPress:
        // Taken here, so that the scroll area behind does not start anything.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

QRect TimelineContent::shownRect() const { return shownPartOf(*this); }

bool TimelineContent::pointerIsElsewhere(const QObject* watched, const QEvent* event) const
{
    const QWidget* top = window();
    const QWindow* topWindow = top->windowHandle();
    switch (event->type()) {
    case QEvent::Leave:
        // The pointer left the window (to another one, or one mapped under it).
        return watched == top || (topWindow && watched == topWindow);
    case QEvent::MouseMove: {
        // Each move once, as its window receives it; a drag keeps its hover.
        const auto* move = static_cast<const QMouseEvent*>(event);
        if (!watched->isWindowType() || move->buttons() != Qt::NoButton)
            return false;
        if (watched != topWindow)
            return true; // over another window of ours: a menu, a dialog
        return !shownRect().contains(mapFromGlobal(move->globalPosition()).toPoint());
    }
    default:
        return false;
    }
}

bool TimelineContent::eventFilter(QObject* watched, QEvent* event)
{
    // Qt's hover leave does not come on every path away from the content: not
    // when the pointer leaves after a menu or a window over the content
    // closed, nor when it jumps from the content straight out of the window.
    // A scrub ends wherever the pointer is seen elsewhere.
    if (m_viewModel.isScrubbing() && pointerIsElsewhere(watched, event))
        hoverEnded();
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::NativeGesture)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;

    if (type == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // Qt hands a gesture a view left alone on to its parents: count it once.
        if (gesture == m_lastGesture && gesture->timestamp() == m_lastGestureTimestamp)
            return true;
        m_lastGesture = gesture;
        m_lastGestureTimestamp = gesture->timestamp();
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinchMagnification = 1;
            break;
        case Qt::ZoomNativeGesture:
            m_pinchMagnification *= 1.0 + gesture->value();
            // A pinch begins once it changed the size by a hundredth.
            if (m_isPinchStarted || std::fabs(m_pinchMagnification - 1.0) >= kPinchMinimumDelta)
                pinchChanged(m_pinchMagnification);
            break;
        case Qt::EndNativeGesture:
            if (m_isPinchStarted)
                pinchEnded();
            break;
        default:
            return false;
        }
        return true;
    }

    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // A press or release that Qt hands on to a parent passes here again: the
    // first sight of each counts.
    if (type == QEvent::MouseButtonPress) {
        if (!m_pressedIn) {
            m_pressedIn = widget;
            m_pressGlobal = mouse->globalPosition();
        }
        return false;
    }
    if (!m_pressedIn)
        return false;
    m_pressedIn = nullptr;
    if (isTimelineClick(m_pressGlobal, mouse->globalPosition()))
        clicked(mapFromGlobal(mouse->globalPosition()).x());
    return false;
}

void TimelineContent::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore(); // the scroll area's (turned sideways there)
        return;
    }
    event->accept();
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    pinchChanged(std::pow(kWheelNotchMagnification, notches));
    pinchEnded();
}

} // namespace daderuz::ui::timeline
