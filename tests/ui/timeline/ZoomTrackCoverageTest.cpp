// The zoom row's crowd of plain faces drawn from their areas looks as Qt's
// antialiased fill of the same faces does: one fill of them all (overlaps
// adding), over any background.
#include "ui/timeline/ZoomTrackCoverage.h"

#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using daderuz::ui::timeline::ZoomTrackCoverage;
using daderuz::ui::timeline::ZoomTrackFaceMasks;

namespace {

struct Face {
    QRectF rect;
    double radius;
};

// The largest difference of a channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

TEST(ZoomTrackCoverage, FacesLookAsQtsFillOfThemDoes)
{
    const QColor color(88, 182, 15, 204); // the accent at 0.8
    const QRectF area(3, 2, 120, 36);     // the part being painted
    std::mt19937 random(68);
    const auto within = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    std::vector<std::vector<Face>> crowds;
    // Faces from a tenth of a point to wider than their rounding, at every phase.
    for (const double width : {0.1, 0.75, 1.0, 1.5, 2.0, 2.84, 8.0, 30.0}) {
        std::vector<Face> crowd;
        for (double x = -2; x < 125; x += width + within(0.5, 4))
            crowd.push_back({QRectF(x + within(0, 1), 6.5, width, 27), 4});
        crowds.push_back(crowd);
    }
    // Runs as the row draws them: both end faces and the band between their middles, overlapping.
    std::vector<Face> runs;
    for (double x = 0; x < 120; x += 9)
        runs.insert(runs.end(), {{QRectF(x + 0.3, 6, 0.6, 28), 4},
                                 {QRectF(x + 5.7, 6, 1.4, 28), 4},
                                 {QRectF(x + 0.6, 6, 5.8, 28), 0}});
    crowds.push_back(runs);
    // Lengths, heights and places of every kind.
    std::vector<Face> any;
    for (int i = 0; i < 60; ++i)
        any.push_back({QRectF(within(-5, 120), within(0, 20), within(0.05, 40), within(0.5, 40)), within(0, 6)});
    crowds.push_back(any);

    ZoomTrackFaceMasks masks; // shared, as a row's are between its repaints
    for (const QColor& background : {QColor(Qt::transparent), QColor(236, 236, 236)}) {
        for (const std::vector<Face>& crowd : crowds) {
            QImage filled(160, 48, QImage::Format_ARGB32_Premultiplied);
            filled.fill(background);
            QImage drawn = filled;
            {
                QPainter p(&filled);
                p.setRenderHint(QPainter::Antialiasing);
                p.setClipRect(area);
                QPainterPath path;
                path.setFillRule(Qt::WindingFill);
                for (const Face& f : crowd)
                    path.addRoundedRect(f.rect, f.radius, f.radius);
                p.fillPath(path, color);
            }
            {
                QPainter p(&drawn);
                p.setClipRect(area);
                ZoomTrackCoverage coverage(area, 1.0, masks);
                for (const Face& f : crowd)
                    coverage.addRoundedRect(f.rect, f.radius);
                coverage.draw(p, color);
            }
            // Qt rounds a face's flattened corners to 64ths of a pixel where
            // it stands, and its coverage to 8 bits: a corner pixel drawn
            // from the face's mask may differ by a few 255ths.
            EXPECT_LE(largestDifference(filled, drawn), 4)
                << crowd.size() << " faces from " << crowd.front().rect.width() << " wide, background "
                << background.name(QColor::HexArgb).toStdString();
        }
    }
}
