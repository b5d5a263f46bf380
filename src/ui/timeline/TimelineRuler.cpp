#include "ui/timeline/TimelineRuler.h"

#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace daderuz::ui::timeline {

namespace {
constexpr double kMajorTolerance = 0.001;
constexpr double kMajorTickTop = 0.5; // of the ruler's height
constexpr double kMinorTickTop = 0.7;
constexpr double kLabelOffsetX = 4;
constexpr double kLabelCentreY = 5;
// Beyond its tick, a label reaches at most this far (its centre 4 points to
// the right, half of "999:59:59" at 10 points on either side).
constexpr double kLabelReach = 40;
// Tick indices and whole seconds stay below 2^53, where doubles still count
// one by one: a huge duration never converts out of an integer's range.
constexpr double kMaxTickIndex = 9007199254740992.0;

long long wholeIndex(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<long long>(std::clamp(v, -kMaxTickIndex, kMaxTickIndex));
}
} // namespace

const TimelineRuler::IntervalRow& TimelineRuler::chooseRow(double pointsPerSecond, double duration,
                                                           double minMajorTickSpacing)
{
    for (const auto& row : kMajorIntervals) {
        if (row.major * pointsPerSecond >= minMajorTickSpacing || row.major >= duration)
            return row;
    }
    return kMajorIntervals.back();
}

std::string TimelineRuler::timeLabel(LabelStyle style, double seconds)
{
    const long long s = std::isfinite(seconds) ? wholeIndex(std::trunc(seconds)) : 0LL;
    if (style == LabelStyle::hours)
        return fmt::format("{}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

TimelineRuler::Tick TimelineRuler::TickRange::tick(long long index, double pointsPerSecond) const
{
    // index × minor, not a running sum: the last tick lands on the end exactly.
    const double t = static_cast<double>(index) * minor;
    return {t, t * pointsPerSecond, std::fabs(std::fmod(t, row.major)) < kMajorTolerance};
}

TimelineRuler::TickRange TimelineRuler::ticksBetween(double x0, double x1, double pointsPerSecond, double duration,
                                                     double minMajorTickSpacing)
{
    TickRange range;
    range.row = chooseRow(pointsPerSecond, duration, minMajorTickSpacing);
    range.minor = range.row.major / kMinorPerMajor;
    if (!(duration >= 0) || !std::isfinite(duration) || !(pointsPerSecond > 0) || !std::isfinite(pointsPerSecond))
        return range;
    // Every multiple of the minor interval from 0 up to and including the end
    // (for a duration beyond any tick count, as far as counting goes).
    const double lastTick = std::floor(duration / range.minor);
    long long last = wholeIndex(lastTick);
    if (lastTick < kMaxTickIndex) {
        while (static_cast<double>(last + 1) * range.minor <= duration)
            ++last;
        while (last >= 0 && static_cast<double>(last) * range.minor > duration)
            --last;
    }
    const double step = range.minor * pointsPerSecond;
    // Ticks closer than a point (only a duration of centuries at the fitted
    // scale) would be a blur and take forever to draw: none are drawn.
    if (!(step >= 1)) {
        range.first = 0;
        range.last = -1;
        return range;
    }
    const long long first = wholeIndex(std::floor((x0 - kLabelReach) / step));
    const long long end = wholeIndex(std::ceil((x1 + 1) / step));
    range.first = std::max(0LL, first);
    range.last = std::min(last, end);
    return range;
}

TimelineRuler::TimelineRuler(TimelineViewModel& viewModel, double totalWidth, double minMajorTickSpacing,
                             QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_totalWidth(totalWidth), m_minMajorTickSpacing(minMajorTickSpacing)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&viewModel, &TimelineViewModel::scaleChanged, this, qOverload<>(&QWidget::update));
    connect(&viewModel, &TimelineViewModel::durationChanged, this, qOverload<>(&QWidget::update));
}

void TimelineRuler::paintEvent(QPaintEvent* event)
{
    const double pointsPerSecond = xForTime(1.0, m_viewModel.scale());
    const QRect area = event->rect();
    const auto range = ticksBetween(area.left(), area.right(), pointsPerSecond, m_viewModel.duration(),
                                    m_minMajorTickSpacing);
    const double h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(pixelFont(kLabelFontSize));
    const QPen majorPen(colors::withAlpha(colors::systemGray(), 0.5), 1.0);
    const QPen minorPen(colors::withAlpha(colors::systemGray(), 0.3), 1.0);
    const QPen textPen(palette().color(QPalette::WindowText));
    for (long long i = range.first; i <= range.last; ++i) {
        const Tick tick = range.tick(i, pointsPerSecond);
        p.setPen(tick.isMajor ? majorPen : minorPen);
        p.drawLine(QPointF(tick.x, h * (tick.isMajor ? kMajorTickTop : kMinorTickTop)), QPointF(tick.x, h));
        if (!tick.isMajor)
            continue;
        const QString label = QString::fromStdString(timeLabel(range.row.style, tick.time));
        const QPointF centre(tick.x + kLabelOffsetX, kLabelCentreY);
        const QRectF box(centre.x() - kLabelReach, centre.y() - kLabelFontSize, 2 * kLabelReach, 2 * kLabelFontSize);
        p.setPen(textPen);
        p.drawText(box, Qt::AlignCenter, label);
    }
}

} // namespace daderuz::ui::timeline
