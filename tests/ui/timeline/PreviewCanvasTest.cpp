// The zoom focus canvas: where its rectangle sits in the space it is offered,
// how a pointer position becomes a focus point, what it draws, and real drags
// with the pointer on the test X server.
#include "base/EventPump.h"
#include "support/TestEnv.h"
#include "timeline/PreviewCanvasTestSupport.h"
#include "ui/timeline/GridLines.h"
#include "ui/timeline/PreviewCanvas.h"
#include "ui/timeline/ZoomFocusGeometry.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

constexpr double kVideoWidth = 3456;
constexpr double kVideoHeight = 2234;

std::shared_ptr<project::VideoConfig> video(double w = kVideoWidth, double h = kVideoHeight)
{
    auto config = std::make_shared<project::VideoConfig>();
    config->updateInputSize(w, h);
    return config;
}

// ---- geometry ----

TEST(FocusCanvasGeometry, TheCanvasKeepsTheVideosShapeAndIsCentredInItsSpace)
{
    struct Case {
        QSizeF offered;
        double aspect;
        QRectF expected;
    } cases[] = {
        // The panel's space for a 3456 × 2234 recording: bands of about 17
        // points above and below.
        {{256, 200}, kVideoWidth / kVideoHeight, {0, 17.25, 256, 165.49}},
        // A space wider in proportion: bands at the sides.
        {{400, 90}, 16.0 / 9.0, {120, 0, 160, 90}},
        // Exactly the video's shape: no band.
        {{320, 180}, 16.0 / 9.0, {0, 0, 320, 180}},
        // Nonsense aspect ratios take the whole space rather than divide by 0.
        {{100, 50}, 0, {0, 0, 100, 50}},
        {{100, 50}, std::nan(""), {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        const QRectF r = fittedCanvasRect(c.offered, c.aspect);
        EXPECT_NEAR(r.x(), c.expected.x(), 0.01) << c.offered.width() << "x" << c.offered.height();
        EXPECT_NEAR(r.y(), c.expected.y(), 0.01);
        EXPECT_NEAR(r.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(r.height(), c.expected.height(), 0.01);
    }
}

TEST(FocusCanvasGeometry, APointerBecomesAFocusPointClampedToTheCanvas)
{
    const QSizeF canvas(200, 100);
    struct Case {
        QPointF pointer;
        QPointF expected;
    } cases[] = {
        {{50, 25}, {0.25, 0.25}},
        {{500, 400}, {1, 1}},  // past the right and bottom edges
        {{-30, -1}, {0, 0}},   // past the top-left corner
        {{200, -5}, {1, 0}},
        {{std::nan(""), 50}, {0, 0.5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedFocusAt(c.pointer, canvas), c.expected) << c.pointer.x() << "," << c.pointer.y();

    EXPECT_EQ(focusInVideoPixels({1, 1}, kVideoWidth, kVideoHeight), QPointF(kVideoWidth, kVideoHeight));
    EXPECT_EQ(normalizedFocusFromPixels({1728, 1117}, kVideoWidth, kVideoHeight), QPointF(0.5, 0.5));
    // A video without a size puts the point in the middle instead of dividing by 0.
    EXPECT_EQ(normalizedFocusFromPixels({10, 10}, 0, 0), QPointF(0.5, 0.5));
    EXPECT_EQ(coordinateInfoCentre({256, 165.5}), QPointF(176, 20));
}

TEST(FocusCanvasGeometry, APressBecomesADragAtTenPoints)
{
    const QPointF press(100, 100);
    EXPECT_FALSE(isFocusDrag(press, press + QPointF(9, 0)));
    EXPECT_FALSE(isFocusDrag(press, press + QPointF(7, 7))); // 9.9 points away
    EXPECT_TRUE(isFocusDrag(press, press + QPointF(0, -10)));
    EXPECT_TRUE(isFocusDrag(press, press + QPointF(8, 8)));
}

TEST(FocusCanvasGeometry, TheGridCutsTheCanvasIntoEqualCellsWithoutItsBorder)
{
    const QPainterPath path = GridLines{{200, 100}, 4}.path(QRectF(0, 0, 999, 999));
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    const std::vector<QPointF> expected{{50, 0},  {50, 100}, {100, 0}, {100, 100}, {150, 0}, {150, 100},
                                        {0, 25},  {200, 25}, {0, 50},  {200, 50},  {0, 75},  {200, 75}};
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(GridLines({{200, 100}, 1}).path().isEmpty());
}

// ---- the widget on the X server ----

class PreviewCanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                       "an X server (scripts/test starts Xvfb)");
        host = std::make_unique<QWidget>();
        host->setWindowTitle(QStringLiteral("focus canvas"));
        QPalette red = host->palette();
        red.setColor(QPalette::Window, QColor(255, 0, 0));
        host->setPalette(red);
        host->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        PreviewCanvas::Options options;
        options.aspectRatio = kVideoWidth / kVideoHeight;
        options.videoConfig = config;
        options.onControlPointChanged = [this](QPointF p) { reports.push_back(p); };
        canvas = new PreviewCanvas(std::move(options), host.get());
        QObject::connect(canvas, &PreviewCanvas::controlPointChanged, [this](QPointF p) { bound.push_back(p); });
        layout->addWidget(canvas);
        host->setFixedSize(256, 200);
        host->move(40, 40);
        host->show();
        ASSERT_TRUE(test::pumpUntil([&] { return host->windowHandle() && host->windowHandle()->isExposed(); }));
        test::pumpUntil([] { return false; }, 100);
    }

    // A press at `from` (canvas widget coordinates), moved through `path`,
    // released at its end, with the real pointer.
    void press(QPointF from, const std::vector<QPointF>& path)
    {
        std::vector<QPoint> points;
        for (const QPointF& p : path)
            points.push_back(p.toPoint());
        test::pressAndDrag(canvas, from.toPoint(), points);
    }

    std::shared_ptr<project::VideoConfig> config = video();
    std::unique_ptr<QWidget> host;
    PreviewCanvas* canvas = nullptr;
    std::vector<QPointF> reports; // pixels
    std::vector<QPointF> bound;   // normalised
};

TEST_F(PreviewCanvasTest, InThePanelsSpaceTheReadoutShowsTheVideosCentreAtItsPlace)
{
    const QRectF c = canvas->canvasRect();
    EXPECT_NEAR(c.width(), 256, 0.01);
    EXPECT_NEAR(c.height(), 165.5, 0.05);
    EXPECT_NEAR(c.top(), 17.25, 0.05);
    EXPECT_NEAR(200 - c.bottom(), 17.25, 0.05);
    EXPECT_EQ(canvas->coordinateTexts(), QStringList({"X: 1728", "Y: 1117"}));
    const QPointF readout = canvas->coordinateInfoRect().center();
    EXPECT_NEAR(readout.x(), c.left() + 256 - 80, 0.01);
    EXPECT_NEAR(readout.y(), c.top() + 20, 0.01);
    // The readout keeps its centre whatever its width.
    canvas->setControlPoint({1, 0});
    EXPECT_EQ(canvas->coordinateTexts(), QStringList({"X: 3456", "Y: 0"}));
    EXPECT_NEAR(canvas->coordinateInfoRect().center().x(), readout.x(), 0.01);
}

// Bottom to top: the host's colour in the bands, black at 10 % over it on the
// canvas, the grid, the blue disc with its white ring, the crosshair beyond it.
TEST_F(PreviewCanvasTest, DrawsItsLayersOverWhatLiesBehind)
{
    const QRectF c = canvas->canvasRect();
    // The point's centre on a pixel's centre, so the 1-point arms cover whole pixels.
    const QPointF centre(40.5, 120.5); // clear of the grid lines
    canvas->setControlPoint({(centre.x() - c.left()) / c.width(), (centre.y() - c.top()) / c.height()});
    const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    const auto near = [](QRgb got, QColor want, int tolerance) {
        return std::abs(qRed(got) - want.red()) <= tolerance && std::abs(qGreen(got) - want.green()) <= tolerance &&
               std::abs(qBlue(got) - want.blue()) <= tolerance;
    };
    const auto pixel = [&](double x, double y) { return shot.pixel(int(std::floor(x)), int(std::floor(y))); };
    EXPECT_TRUE(near(pixel(5, 5), QColor(255, 0, 0), 0)) << "band";
    EXPECT_TRUE(near(pixel(c.left() + 10, c.top() + 10), QColor(230, 0, 0), 2)) << "canvas";
    EXPECT_TRUE(near(pixel(centre.x(), centre.y()), QColor(0, 122, 255), 2)) << "disc";
    // The arms reach 12 points from the centre, beyond the disc (8) and its ring (9).
    EXPECT_TRUE(near(pixel(centre.x() + 10.5, centre.y()), QColor(255, 255, 255), 2)) << "crosshair arm";
    EXPECT_TRUE(near(pixel(centre.x(), centre.y() - 11), QColor(255, 255, 255), 2)) << "crosshair arm";
    EXPECT_TRUE(near(pixel(centre.x() + 13, centre.y()), QColor(230, 0, 0), 2)) << "past the arm";
    // A grid line (x = 128 of the canvas), half a point wide, lightens the canvas.
    EXPECT_GT(qGreen(pixel(c.left() + 128, c.top() + 30)), 5) << "grid";
    EXPECT_EQ(qGreen(pixel(c.left() + 100, c.top() + 30)), 0) << "between grid lines";
    // The readout's box: black at 60 % over the canvas.
    const QRectF box = canvas->coordinateInfoRect();
    EXPECT_TRUE(near(pixel(box.left() + 2, box.center().y()), QColor(92, 0, 0), 3)) << "readout";

    // A background picture of another shape fills the canvas, cut at its
    // edges: scaled to the canvas's height, only its middle (green) is seen,
    // not its blue ends, and the bands keep the host's colour.
    QImage picture(300, 100, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    for (int y = 0; y < 100; ++y)
        for (int x = 60; x < 240; ++x)
            picture.setPixel(x, y, qRgb(0, 200, 0));
    canvas->setBackgroundImage(picture);
    const QImage covered = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(covered.pixel(3, int(c.top()) + 3), QColor(0, 200, 0), 2)) << "picture";
    EXPECT_TRUE(near(covered.pixel(int(c.right()) - 3, int(c.bottom()) - 3), QColor(0, 200, 0), 2)) << "picture";
    EXPECT_TRUE(near(covered.pixel(5, 5), QColor(255, 0, 0), 0)) << "band";
}

TEST_F(PreviewCanvasTest, ADragPutsThePointUnderThePointerClampedToTheEdges)
{
    const QRectF c = canvas->canvasRect();
    const QPointF middle = c.center();

    // Past the right and bottom edges.
    press(middle, {middle + QPointF(20, 0), QPointF(c.right() + 40, c.bottom() + 30)});
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(canvas->controlPoint(), QPointF(1, 1));
    EXPECT_EQ(bound.back(), QPointF(1, 1));
    EXPECT_EQ(reports.back(), QPointF(kVideoWidth, kVideoHeight));
    EXPECT_EQ(canvas->coordinateTexts(), QStringList({"X: 3456", "Y: 2234"}));
    // Each step was reported, the first where the drag was recognised.
    EXPECT_GE(reports.size(), 2u);
    EXPECT_NEAR(reports.front().x(), (middle.x() + 20 - c.left()) / c.width() * kVideoWidth, kVideoWidth / c.width());

    // Past the top-left corner.
    press(middle, {QPointF(c.left() - 30, c.top() - 30)});
    EXPECT_EQ(canvas->controlPoint(), QPointF(0, 0));
    EXPECT_EQ(reports.back(), QPointF(0, 0));
}

TEST_F(PreviewCanvasTest, AClickAShortPressOrAPressBesideTheCanvasChangesNothing)
{
    const QRectF c = canvas->canvasRect();
    const QPointF middle = c.center();
    const std::vector<std::pair<QPointF, std::vector<QPointF>>> presses{
        {middle + QPointF(30, 10), {}},                              // a click
        {middle, {middle + QPointF(9, 0)}},                          // 9 points
        {middle, {middle + QPointF(6, -6), middle + QPointF(0, 9)}}, // wanders, never 10 away
        {QPointF(c.center().x(), 5), {QPointF(c.center().x() + 60, 60)}}, // starts in the band
    };
    for (const auto& [from, path] : presses) {
        press(from, path);
        EXPECT_EQ(canvas->controlPoint(), QPointF(0.5, 0.5)) << from.x() << "," << from.y();
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(bound.empty());
}

} // namespace
