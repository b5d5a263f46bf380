/*
 * Positions and paints the two play-head lines. PlayHeadLine listens to the view model's time,
 * duration and scale signals; on each one it asks the subclass's computeX for an x and moves
 * itself there. PlayHead takes the last time or the current time depending on which head is live,
 * while PlayHeadPreview uses its own preview time. The subclasses call reposition from their own
 * constructors, because the virtual computeX cannot be reached from the base constructor.
 */
#include "ui/timeline/PlayHead.h"

#include "ui/common/SystemColors.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace daderuz::ui::timeline {

double playHeadX(PlayHeadType activePlayHead, double lastTime, double currentTime, double duration, double scale)
{
    // While the preview head is live, the main head stays at lastTime, and lastTime is not clamped
    // to the duration.
    if (activePlayHead == PlayHeadType::preview)
        return xForTime(lastTime, scale);
    // Only the end is clamped: with a 10 s duration, a current time of 12 s is drawn at the
    // 10-second x.
    return xForTime(std::min(currentTime, duration), scale);
}

double previewPlayHeadX(double previewTime, double duration, double scale)
{
    return xForTime(std::min(previewTime, duration), scale);
}

PlayHeadLine::PlayHeadLine(TimelineViewModel& viewModel, QColor colour, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_colour(colour)
{
    // Pointer events pass through to the track rows beneath the line.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedWidth(kWidth);
    connect(&viewModel, &TimelineViewModel::currentTimeChanged, this, &PlayHeadLine::reposition);
    connect(&viewModel, &TimelineViewModel::lastTimeChanged, this, &PlayHeadLine::reposition);
    connect(&viewModel, &TimelineViewModel::durationChanged, this, &PlayHeadLine::reposition);
    connect(&viewModel, &TimelineViewModel::scaleChanged, this, &PlayHeadLine::reposition);
}

void PlayHeadLine::setHeight(int height) { setFixedHeight(std::max(0, height)); }

void PlayHeadLine::reposition()
{
    m_x = computeX();
    // Whole points, so the line stays two pixels of its full colour.
    const double rounded = std::round(m_x);
    // NaN or infinity goes to x 0, and very large values are clamped first, so the cast to int
    // cannot overflow.
    const int x = std::isfinite(rounded) ? static_cast<int>(std::clamp(rounded, -1e9, 1e9)) : 0;
    move(x, y());
}

void PlayHeadLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The whole widget is filled, so the line's width and length are simply the widget's fixed
    // size.
    p.fillRect(rect(), m_colour);
}

PlayHead::PlayHead(TimelineViewModel& viewModel, PlayHeadType activePlayHead, int height, QWidget* parent)
    : PlayHeadLine(viewModel, colors::systemRed(), parent), m_activePlayHead(activePlayHead)
{
    setHeight(height);
    reposition();
}

void PlayHead::setActivePlayHead(PlayHeadType activePlayHead)
{
    m_activePlayHead = activePlayHead;
    // Switching the live head moves the line at once, without waiting for a time signal.
    reposition();
}

double PlayHead::computeX() const
{
    return playHeadX(m_activePlayHead, m_viewModel.lastTime(), m_viewModel.currentTime(), m_viewModel.duration(),
                     m_viewModel.scale());
}

PlayHeadPreview::PlayHeadPreview(TimelineViewModel& viewModel, double currentPreviewTime, int height, QWidget* parent)
    : PlayHeadLine(viewModel, colors::systemOrange(), parent), m_currentPreviewTime(currentPreviewTime)
{
    setHeight(height);
    reposition();
}

void PlayHeadPreview::setCurrentPreviewTime(double seconds)
{
    m_currentPreviewTime = seconds;
    // The preview time is not in the view model, so its setter must reposition the line itself.
    reposition();
}

double PlayHeadPreview::computeX() const
{
    return previewPlayHeadX(m_currentPreviewTime, m_viewModel.duration(), m_viewModel.scale());
}

} // namespace daderuz::ui::timeline
