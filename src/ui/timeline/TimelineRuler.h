// The time scale along the top of the timeline's content: minor and major
// tick marks over the whole duration and a time label at every major tick.
// The tick interval adapts to the zoom so that labelled ticks never crowd:
// the first row of a fixed table (1 s ... 1 h) whose major ticks lie at
// least `minMajorTickSpacing` points apart, or that covers the whole
// project; the last row when none does. Minor ticks divide a major interval
// into five.
//
// A paint draws only the ticks and labels that reach into the rectangle
// being painted, so a repaint costs the same on a three-hour recording as on
// a ten-second one; the picture is the one the whole duration would give.
// The picture depends on the view model's scale and duration alone and is
// redrawn when either changes. It takes no pointer events. The view model
// must outlive the ruler. Main thread only.
#pragma once

#include <QWidget>

#include <array>
#include <string>

namespace daderuz::ui::timeline {

class TimelineViewModel;

class TimelineRuler final : public QWidget {
    Q_OBJECT
public:
    enum class LabelStyle { seconds, minutes, hours };
    struct IntervalRow {
        double major; // seconds
        LabelStyle style;
    };
    static constexpr std::array<IntervalRow, 9> kMajorIntervals{{
        {1, LabelStyle::seconds},
        {5, LabelStyle::seconds},
        {10, LabelStyle::seconds},
        {30, LabelStyle::seconds},
        {60, LabelStyle::minutes},
        {300, LabelStyle::minutes},
        {600, LabelStyle::minutes},
        {1800, LabelStyle::minutes},
        {3600, LabelStyle::hours},
    }};
    static constexpr int kMinorPerMajor = 5;
    static constexpr int kLabelFontSize = 10;

    // The row a ruler uses at `pointsPerSecond` for a project of `duration`.
    [[nodiscard]] static const IntervalRow& chooseRow(double pointsPerSecond, double duration,
                                                      double minMajorTickSpacing);
    // "%d:%02d" (minutes:seconds) or, in the hour style, "%d:%02d:%02d";
    // `seconds` cut to a whole number toward zero.
    [[nodiscard]] static std::string timeLabel(LabelStyle style, double seconds);

    struct Tick {
        double time; // seconds
        double x;    // points
        bool isMajor;
    };
    struct TickRange {
        IntervalRow row;
        double minor = 0;    // seconds between ticks
        long long first = 0; // tick indices, both included; none when last < first
        long long last = -1;
        [[nodiscard]] Tick tick(long long index, double pointsPerSecond) const;
    };
    // The ticks of a project of `duration` whose mark or label reaches into
    // [x0, x1] (points of the content).
    [[nodiscard]] static TickRange ticksBetween(double x0, double x1, double pointsPerSecond, double duration,
                                                double minMajorTickSpacing);

    TimelineRuler(TimelineViewModel& viewModel, double totalWidth, double minMajorTickSpacing,
                  QWidget* parent = nullptr);

    [[nodiscard]] double totalWidth() const { return m_totalWidth; }
    [[nodiscard]] double minMajorTickSpacing() const { return m_minMajorTickSpacing; }
    void setTotalWidth(double width) { m_totalWidth = width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineViewModel& m_viewModel;
    double m_totalWidth;
    double m_minMajorTickSpacing;
};

} // namespace daderuz::ui::timeline
