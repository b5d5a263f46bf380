// The timeline ruler: which interval row it takes at a zoom, where its ticks
// and labels fall over a whole project, and that painting only a part of it
// draws that part as painting all of it would.
#include "ui/timeline/TimelineRuler.h"

#include "ZoomTrackRig.h"
#include "ui/timeline/TimelineGeometry.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace daderuz;
using ui::timeline::TimelineRuler;

struct Ticks {
    double major = 0, minor = 0;
    std::vector<std::string> labels; // of the major ticks, in order
    std::vector<double> minorTimes;
    long long count = 0;
};

Ticks allTicks(double scale, double duration)
{
    const double pps = ui::timeline::xForTime(1, scale);
    const auto range = TimelineRuler::ticksBetween(0, ui::timeline::xForTime(duration, scale), pps, duration, 100);
    Ticks t{range.row.major, range.minor, {}, {}, 0};
    for (long long i = range.first; i <= range.last; ++i) {
        const auto tick = range.tick(i, pps);
        ++t.count;
        if (tick.isMajor)
            t.labels.push_back(TimelineRuler::timeLabel(range.row.style, tick.time));
        else
            t.minorTimes.push_back(tick.time);
    }
    return t;
}

TEST(TimelineRulerTicks, TheRowFollowsTheZoomAndTheTicksCoverTheWholeProject)
{
    struct Case {
        double scale, duration;
        double major, minor;
        std::vector<std::string> labels; // all of them, or the first ones when `count` is given
        long long count = 0;
    };
    const Case cases[] = {
        {1.0, 3, 1, 0.2, {"0:00", "0:01", "0:02", "0:03"}, 16},
        {0.5, 12, 5, 1, {"0:00", "0:05", "0:10"}, 13},
        {0.1, 600, 10, 2, {"0:00", "0:10", "0:20"}, 301},
        {0.01, 20, 30, 6, {"0:00"}, 4}, // covers the project before its ticks reach 100 points
        {0.001, 10800, 1800, 360, {"0:00", "30:00", "60:00", "90:00", "120:00", "150:00", "180:00"}, 31},
        {0.0001, 10800, 3600, 720, {"0:00:00", "1:00:00", "2:00:00", "3:00:00"}, 16},
        {1.0, 0, 1, 0.2, {"0:00"}, 1},
    };
    for (const auto& c : cases) {
        const std::string what = "scale " + std::to_string(c.scale) + ", " + std::to_string(c.duration) + " s";
        const Ticks t = allTicks(c.scale, c.duration);
        EXPECT_EQ(t.major, c.major) << what;
        EXPECT_DOUBLE_EQ(t.minor, c.minor) << what;
        EXPECT_EQ(t.count, c.count) << what;
        if (c.labels.size() < t.labels.size()) {
            EXPECT_EQ(std::vector<std::string>(t.labels.begin(), t.labels.begin() + c.labels.size()), c.labels)
                << what;
        } else {
            EXPECT_EQ(t.labels, c.labels) << what;
        }
    }
    EXPECT_EQ(allTicks(0.01, 20).minorTimes, (std::vector<double>{6, 12, 18}));
    EXPECT_EQ(allTicks(0.0001, 10800).minorTimes.front(), 720);
    // The last tick lands on an end that is a multiple of the minor interval.
    EXPECT_DOUBLE_EQ(allTicks(1.0, 3).minorTimes.back(), 2.8);
    EXPECT_EQ(allTicks(1.0, 3).labels.back(), "0:03");
}

TEST(TimelineRulerTicks, LabelsCutToWholeSeconds)
{
    using Style = TimelineRuler::LabelStyle;
    EXPECT_EQ(TimelineRuler::timeLabel(Style::hours, 3725), "1:02:05");
    EXPECT_EQ(TimelineRuler::timeLabel(Style::seconds, 75.9), "1:15");
    EXPECT_EQ(TimelineRuler::timeLabel(Style::minutes, 3600), "60:00");
    EXPECT_EQ(TimelineRuler::timeLabel(Style::minutes, 5400), "90:00");
    EXPECT_EQ(TimelineRuler::timeLabel(Style::seconds, 0.99), "0:00");
}

TEST(TimelineRulerTicks, APaintedStretchHoldsOnlyTheTicksReachingIntoIt)
{
    // Three hours at scale 1: 54,000 ticks in all, a few dozen in a viewport.
    const auto range = TimelineRuler::ticksBetween(500'000, 501'020, 100, 10800, 100);
    EXPECT_LE(range.last - range.first + 1, 60);
    EXPECT_LE(range.tick(range.first, 100).x, 500'000 - 4);         // a label reaching in from the left
    EXPECT_GE(range.tick(range.last, 100).x, 501'020);
    EXPECT_EQ(TimelineRuler::ticksBetween(2'000'000, 2'001'000, 100, 10800, 100).last,
              TimelineRuler::ticksBetween(0, 2'000'000, 100, 10800, 100).last) << "the end stays the end";
}

// Durations and times far beyond any recording (a hand-made project) give
// bounded tick ranges and labels, never an integer conversion out of range.
TEST(TimelineRulerTicks, HugeDurationsAndTimesStayWithinCounting)
{
    using Style = TimelineRuler::LabelStyle;
    for (const double duration : {1e18, 1e300, std::numeric_limits<double>::max()}) {
        const auto range = TimelineRuler::ticksBetween(0, 1020, 1020 / duration, duration, 100);
        EXPECT_GE(range.first, 0) << duration;
        EXPECT_LE(range.last - range.first + 1, 60) << duration << ": ticks under a point apart are not drawn";
        EXPECT_FALSE(TimelineRuler::timeLabel(Style::hours, duration).empty());
        EXPECT_FALSE(TimelineRuler::timeLabel(Style::seconds, -duration).empty());
    }
    const auto far = TimelineRuler::ticksBetween(1e15, 1e15 + 1020, 100, 1e300, 100);
    EXPECT_LE(far.last - far.first + 1, 60);
}

// The ruler drawn into a picture, with only `clip` painted.
QImage paint(TimelineRuler& ruler, QRect clip)
{
    QImage image(ruler.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    ruler.render(&image, clip.topLeft(), QRegion(clip), QWidget::DrawChildren);
    return image.copy(QRect(clip.topLeft(), clip.size()));
}

TEST(TimelineRulerPicture, PaintingAStretchDrawsItAsPaintingMoreDoes)
{
    test::TimelineProject project(600);
    project.viewModel->setScale(1.0);
    TimelineRuler ruler(*project.viewModel, 60'000, 100);
    ruler.resize(60'000, 32);
    // Edges inside labels and between ticks.
    const QRect stretch(20'003, 0, 1020, 32);
    const QImage alone = paint(ruler, stretch);
    const QImage within = paint(ruler, stretch.adjusted(-700, 0, 700, 0)).copy(QRect(700, 0, 1020, 32));
    EXPECT_EQ(alone, within);
    int inked = 0;
    for (int x = 0; x < alone.width(); ++x)
        inked += alone.pixelColor(x, 31) != QColor(Qt::white);
    EXPECT_GT(inked, 40) << "ticks every 20 points reach the bottom";
}

} // namespace
