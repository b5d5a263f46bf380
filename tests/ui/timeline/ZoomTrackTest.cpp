// The zoom row on the X server with the real pointer: its gaps following the
// scene, the ghost block under the preview time, adding a block with a click,
// and a picture of the rows with their blocks, the video bar and the heads.
#include "ui/timeline/ZoomTrack.h"

#include "ZoomTrackRig.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/PlayHead.h"
#include "ui/timeline/VideoTrack.h"
#include "ui/timeline/ZoomBlockView.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

class ZoomRow : public ::testing::Test {
protected:
    void SetUp() override { DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)"); }
    // The widgets go before the project's scene and view model.
    void TearDown() override
    {
        window.reset();
        made.reset();
    }

    test::TimelineProject& makeProject(double duration, std::vector<project::TimelineZoomGroup> blocks = {})
    {
        made = std::make_unique<test::TimelineProject>(duration, std::move(blocks));
        return *made;
    }

    // The row of `project` at scale 0.5 (50 points a second), 40 points tall.
    ZoomTrack* open(test::TimelineProject& project)
    {
        window = test::showWindow({1100, 120});
        project.viewModel->setScale(0.5);
        ZoomTrack* row = test::showRow(project, window.get(), {0, 40, 1000, 40});
        return row;
    }
    bool gapsReady(ZoomTrack* row) { return test::pumpUntil([&] { return !row->gaps().empty(); }); }
    // A point of the row's background, 15 points below its top.
    QPoint rowPoint(ZoomTrack* row, double x) { return row->mapToGlobal(QPoint(static_cast<int>(x), 15)); }

    std::unique_ptr<test::TimelineProject> made;
    std::unique_ptr<QWidget> window;
};

TEST_F(ZoomRow, GapsComeHalfASecondAfterShowingThenFollowTheBlocks)
{
    test::TimelineProject& project = makeProject(20, {test::block(0, 3), test::block(6, 9)});
    ZoomTrack* row = open(project);
    EXPECT_TRUE(row->gaps().empty()) << "not before the first computation";
    ASSERT_TRUE(gapsReady(row));
    EXPECT_EQ(row->gaps(), (std::vector<TimelineGap>{{3, 5.8}, {9, 20}}));

    project.scene().removeZoomGroup(1);
    EXPECT_EQ(row->gaps(), (std::vector<TimelineGap>{{3, 20}})) << "at once on a change of the blocks";
    EXPECT_EQ(row->blockViews().size(), 1u);
    project.viewModel->setDuration(30);
    EXPECT_EQ(row->gaps(), (std::vector<TimelineGap>{{3, 20}})) << "not on a change of the length alone";
}

TEST_F(ZoomRow, GhostShowsWhereAClickWouldAddABlock)
{
    test::TimelineProject& project = makeProject(20, {test::block(0, 3), test::block(6, 9)});
    ZoomTrack* row = open(project);
    ASSERT_TRUE(gapsReady(row));
    row->setActivePlayHead(PlayHeadType::preview);
    row->setCurrentPreviewTime(3.2);
    EXPECT_EQ(row->previewBlock(), nullptr) << "only while the pointer is over the row";

    test::pointer(test::at(rowPoint(row, 3.2 * 50)));
    ASSERT_TRUE(test::pumpUntil([&] { return row->isHovered(); }));
    const std::pair<double, std::optional<double>> cases[] = {{3.2, 3.2}, {5.0, 3.8}, {5.9, std::nullopt}};
    for (const auto& [time, start] : cases) {
        row->setCurrentPreviewTime(time);
        ASSERT_EQ(row->previewBlock() != nullptr, start.has_value()) << time;
        if (start) {
            EXPECT_NEAR(row->previewBlock()->startTime(), *start, 1e-12) << time;
        }
    }

    row->setCurrentPreviewTime(3.2);
    PreviewBlockView* ghost = row->previewBlock();
    ASSERT_TRUE(test::pumpUntil([&] { return ghost->shownAmount() == 1.0; }));
    EXPECT_EQ(ghost->blockRect().width(), 100.0) << "2 s at 50 points a second";
    row->setActivePlayHead(PlayHeadType::main);
    EXPECT_FALSE(ghost->isVisibleState());
    ASSERT_TRUE(test::pumpUntil([&] { return ghost->shownAmount() == 0.0; })) << "fades out with the main head";

    // The click adds where the ghost stood, at zoom 2 for 2 s.
    row->setActivePlayHead(PlayHeadType::preview);
    std::optional<double> announced;
    QObject::connect(row, &ZoomTrack::zoomGroupAdded, [&](double start) { announced = start; });
    test::pointer(" click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return project.blocks().size() == 3; }));
    const auto& added = project.blocks()[1];
    EXPECT_NEAR(added.startTime, 3.2, 1e-12);
    EXPECT_NEAR(added.endTime, 5.2, 1e-12);
    EXPECT_EQ(added.zoom, 2.0f);
    EXPECT_EQ(announced, std::optional(added.startTime));
    EXPECT_NE(row->blockView(added.id), nullptr);

    // No gap under the preview time: a click adds nothing.
    row->setCurrentPreviewTime(5.9);
    test::pointer(test::at(rowPoint(row, 700)) + " click 1");
    test::pumpUntil([] { return false; }, 100);
    EXPECT_EQ(project.blocks().size(), 3u);
}

// With as many blocks as a project may hold, the ghost shows where a block
// would go, refused (grey), and says why, over it and at a click, which adds
// nothing; one block fewer and the same click adds one.
TEST_F(ZoomRow, AtTheBlockBoundTheGhostIsRefusedAndSaysWhy)
{
    const std::size_t bound = ui::EditorDocument::maxZoomBlocks();
    std::vector<project::TimelineZoomGroup> blocks;
    blocks.reserve(bound);
    for (std::size_t i = 0; i < bound; ++i) // packed into the first 6.4 s
        blocks.push_back(test::block(static_cast<double>(i) * 1e-4, static_cast<double>(i) * 1e-4 + 5e-5));
    test::TimelineProject& project = makeProject(20, std::move(blocks));
    ZoomTrack* row = open(project);
    // Tooltips come for the active window, as the editor is while the user
    // works in it; this frameless one never is.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    ASSERT_TRUE(gapsReady(row));
    row->setActivePlayHead(PlayHeadType::preview);
    row->setCurrentPreviewTime(12);
    test::pointer(test::at(rowPoint(row, 12 * 50)));
    ASSERT_TRUE(test::pumpUntil([&] { return row->previewBlock() != nullptr; }));
    PreviewBlockView* ghost = row->previewBlock();
    EXPECT_TRUE(ghost->isRefused());
    ASSERT_TRUE(test::pumpUntil([&] { return ghost->shownAmount() == 1.0; }));
    // Grey, not the accent: a point of the block left of its "+".
    const QRectF face = ghost->blockRect();
    const QColor seen = ghost->grab().toImage().pixelColor(
        QPointF(face.left() + face.width() / 8, face.center().y()).toPoint() * ghost->devicePixelRatioF());
    EXPECT_LE(std::max({seen.red(), seen.green(), seen.blue()}) - std::min({seen.red(), seen.green(), seen.blue()}), 8)
        << seen.name().toStdString();

    const QString why = ZoomTrack::refusalText();
    EXPECT_NE(why, QStringLiteral("zoom_block_limit_reached")) << "a text of the language table";
    EXPECT_TRUE(why.contains(QString::number(bound))) << why.toStdString();
    // Resting over the ghost: its tooltip.
    ASSERT_TRUE(test::pumpUntil([] { return QToolTip::isVisible(); }, 5000)) << "no tooltip over the ghost";
    EXPECT_EQ(QToolTip::text(), why);
    // A click: nothing added, the reason at the pointer.
    QToolTip::hideText();
    ASSERT_TRUE(test::pumpUntil([] { return !QToolTip::isVisible(); }));
    test::pointer(" click 1");
    ASSERT_TRUE(test::pumpUntil([] { return QToolTip::isVisible(); }, 2000)) << "the click says nothing";
    EXPECT_EQ(QToolTip::text(), why);
    EXPECT_EQ(project.blocks().size(), bound);

    // One fewer: the ghost is the accent again and the click adds.
    ASSERT_TRUE(project.document().requestRemoveZoomBlock(0));
    ASSERT_NE(row->previewBlock(), nullptr);
    EXPECT_FALSE(row->previewBlock()->isRefused());
    QToolTip::hideText();
    test::pointer(" click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return project.blocks().size() == bound; }));
    EXPECT_NEAR(project.blocks().back().startTime, 12, 1e-12);
}

TEST_F(ZoomRow, ClickNearTheEndAddsABlockEndingThere)
{
    test::TimelineProject& project = makeProject(20);
    ZoomTrack* row = open(project);
    ASSERT_TRUE(gapsReady(row));
    row->setCurrentPreviewTime(19.5);
    test::pointer(test::at(rowPoint(row, 19.5 * 50)) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return project.blocks().size() == 1; }));
    EXPECT_EQ(project.blocks()[0].startTime, 18.0);
    EXPECT_EQ(project.blocks()[0].endTime, 20.0);
    EXPECT_EQ(project.blocks()[0].zoom, 2.0f);
}

// A press on the row's background that moves before its release is a drag,
// not a click: it adds nothing, wherever it is let go.
TEST_F(ZoomRow, APressDraggedAcrossTheRowAddsNoBlock)
{
    test::TimelineProject& project = makeProject(20);
    ZoomTrack* row = open(project);
    ASSERT_TRUE(gapsReady(row));
    row->setActivePlayHead(PlayHeadType::preview);
    const struct {
        const char* name;
        QPoint release;
    } cases[] = {
        {"released on the row", rowPoint(row, 400)},
        {"released below the row", rowPoint(row, 260) + QPoint(0, 60)},
    };
    for (const auto& c : cases) {
        row->setCurrentPreviewTime(4.0);
        test::pointer(test::at(rowPoint(row, 200)) + " mousedown 1" + test::at(rowPoint(row, 230)) +
                      test::at(c.release) + " mouseup 1");
        test::pumpUntil([] { return false; }, 200);
        EXPECT_TRUE(project.blocks().empty()) << c.name;
    }
    // A click still adds one.
    row->setCurrentPreviewTime(4.0);
    test::pointer(test::at(rowPoint(row, 200)) + " click 1");
    EXPECT_TRUE(test::pumpUntil([&] { return project.blocks().size() == 1; }));
}

// A row holding tens of thousands of blocks makes views only near the
// stretch its viewport shows, never more than its limit; where that stretch
// is crowded it paints the blocks itself: showing, painting and scrolling it
// neither grows with the blocks off screen nor overflows Qt's painting of
// siblings.
TEST_F(ZoomRow, OnlyTheBlocksNearTheStretchInViewHaveViews)
{
    // 58,000 blocks of 5 ms, one every 10 ms of a 580 s recording.
    constexpr int kBlocks = 58000;
    constexpr double kSeconds = 580;
    std::vector<project::TimelineZoomGroup> blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i)
        blocks.push_back(test::block(i * 0.01, i * 0.01 + 0.005));
    test::TimelineProject& project = makeProject(kSeconds, std::move(blocks));
    window = test::showWindow({1000, 120});
    auto* area = new QScrollArea(window.get());
    area->setGeometry(0, 0, 1000, 80);
    auto* content = new QWidget;
    content->setFixedSize(1000, 60);
    ZoomTrack* row = test::showRow(project, content, {0, 10, 1000, 40});
    area->setWidget(content);
    area->show();
    const struct {
        const char* name;
        double scale;          // 100 × scale points a second
        int scrollTo;          // points
        std::size_t firstShown; // a block that has a view
    } cases[] = {
        {"at the start, 20 points a block", 20, 0, 0},
        {"scrolled far", 20, 1'000'000, 50000},
        {"every block in view, under a point each", 1000 / (kSeconds * 100), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project.viewModel->setScale(c.scale);
        const int width = static_cast<int>(std::ceil(kSeconds * 100 * c.scale));
        content->setFixedWidth(width);
        row->setGeometry(0, 10, width, 40);
        area->horizontalScrollBar()->setValue(c.scrollTo);
        ASSERT_EQ(area->horizontalScrollBar()->value(), c.scrollTo);
        test::pumpUntil([] { return false; }, 100); // shown and painted
        const auto views = row->blockViews();
        EXPECT_LE(views.size(), ZoomTrack::kMaxBlockViews);
        // Views near the stretch in view (widened by its width on each side)
        // and nowhere else.
        const auto [left, right] = row->stretchInView();
        EXPECT_EQ(left, c.scrollTo);
        EXPECT_EQ(right - left, area->viewport()->width());
        for (const ZoomBlockView* view : views) {
            EXPECT_GE(view->endX(), left - (right - left)) << view->index();
            EXPECT_LE(view->startX(), right + (right - left)) << view->index();
        }
        if (c.scale < 1) {
            // A crowd of blocks under a point each, none selected nor under
            // the pointer: all painted by the row.
            EXPECT_TRUE(views.empty());
            EXPECT_EQ(row->paintedBlocks().size(), static_cast<std::size_t>(kBlocks));
            // The row paints the rest with the blocks' face: the accent under the last blocks.
            const QColor seen = row->grab(QRect(width - 4, 0, 3, 40)).toImage().pixelColor(1, 20);
            EXPECT_GT(seen.green() - seen.red(), 40) << seen.name().toStdString();
        } else {
            EXPECT_NE(row->blockView(project.blocks()[c.firstShown].id), nullptr);
            EXPECT_TRUE(row->paintedBlocks().empty());
        }
    }
}

// A crowd: 2,000 blocks 2 points wide, one every 4 points (at scale 4), and
// in place of 30 of them one block wide enough for its resize handles.
std::vector<project::TimelineZoomGroup> crowdOfBlocks(std::size_t count = 2000)
{
    std::vector<project::TimelineZoomGroup> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= 100 && i < 130) {
            if (i == 100)
                blocks.push_back(test::block(1.0, 1.295));
            continue;
        }
        blocks.push_back(test::block(i * 0.01, i * 0.01 + 0.005));
    }
    return blocks;
}

// Blocks the row paints in a crowd look as their views would: the first
// blocks of a crowd against the same blocks alone, which have views.
TEST_F(ZoomRow, ACrowdPaintedByTheRowLooksAsItsViewsWould)
{
    const auto paintedAt = [this](std::size_t count, QRect part, bool expectCrowd) {
        made.reset(); // one project at a time
        test::TimelineProject& project = makeProject(30, crowdOfBlocks(count));
        window = test::showWindow({1000, 120});
        project.viewModel->setScale(4);
        ZoomTrack* row = test::showRow(project, window.get(), {0, 40, 8000, 40});
        test::pumpUntil([] { return false; }, 100);
        EXPECT_EQ(!row->paintedBlocks().empty(), expectCrowd);
        const QImage picture = row->grab(part).toImage().convertToFormat(QImage::Format_ARGB32);
        window.reset();
        return picture;
    };
    // Plain blocks, the wide one with its handles and label, and blocks after it.
    const QRect part(0, 0, 600, 40);
    const QImage alone = paintedAt(150, part, false);
    const QImage crowded = paintedAt(2000, part, true);
    ASSERT_EQ(alone.size(), crowded.size());
    int worst = 0;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x) {
            const QColor a = alone.pixelColor(x, y);
            const QColor b = crowded.pixelColor(x, y);
            worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
        }
    EXPECT_LE(worst, 2);
}

// The search for the blocks near the view finds a block that begins far
// before it and reaches into it, whether the list is in order of starts or
// (a hand-edited project) not.
TEST_F(ZoomRow, ABlockReachingIntoViewFromFarBeforeIsFound)
{
    const struct {
        const char* name;
        bool atTheEnd; // the long block last in the list, out of order
    } cases[] = {{"in order", false}, {"out of order", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        made.reset();
        std::vector<project::TimelineZoomGroup> blocks = crowdOfBlocks();
        const project::TimelineZoomGroup longOne = test::block(0.002, 19.0);
        blocks.insert(c.atTheEnd ? blocks.end() : blocks.begin() + 1, longOne);
        test::TimelineProject& project = makeProject(30, std::move(blocks));
        window = test::showWindow({1000, 120});
        project.viewModel->setScale(4);
        // The row's points 6000 to 7000 in the window.
        ZoomTrack* row = test::showRow(project, window.get(), {-6000, 40, 8000, 40});
        test::pumpUntil([] { return false; }, 50);
        EXPECT_EQ(row->stretchInView(), (std::pair<double, double>{6000, 7000}));
        EXPECT_NE(row->blockView(longOne.id), nullptr);
        EXPECT_FALSE(row->paintedBlocks().empty());
    }
}

// In a crowd every block in view still takes the pointer: the one under it
// gets its view, so a click selects it and a secondary click opens its menu;
// a block wide enough for its handles has its view throughout.
TEST_F(ZoomRow, InACrowdEveryBlockInViewTakesClicksAndItsMenu)
{
    test::TimelineProject& project = makeProject(30, crowdOfBlocks());
    window = test::showWindow({1000, 120});
    project.viewModel->setScale(4); // 400 points a second
    ZoomTrack* row = test::showRow(project, window.get(), {0, 40, 8000, 40});
    test::pumpUntil([] { return false; }, 100);
    ASSERT_FALSE(row->paintedBlocks().empty());
    const auto& blocks = project.blocks();
    ASSERT_EQ(blocks[100].endTime, 1.295);
    ZoomBlockView* wide = row->blockView(blocks[100].id);
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(wide->leftHandle()->isVisible());
    EXPECT_LE(row->blockViews().size(), 2u);

    // Into the middle of a block's bar (2 points from 960), past the first
    // 200 blocks of the row.
    ASSERT_EQ(blocks[211].startTime, 2.4);
    test::pointer(test::at(row->mapToGlobal(QPoint(961, 20))));
    ASSERT_TRUE(test::pumpUntil([&] { return row->blockView(blocks[211].id) != nullptr; }));
    test::pointer(" click 1");
    ASSERT_TRUE(test::pumpUntil([&] {
        return project.viewModel->selectedZoomGroupId() == QString::fromStdString(blocks[211].id);
    }));

    // The next block under the pointer; the selected one keeps its view.
    test::pointer(test::at(row->mapToGlobal(QPoint(981, 20))));
    ASSERT_TRUE(test::pumpUntil([&] { return row->blockView(blocks[216].id) != nullptr; }));
    EXPECT_NE(row->blockView(blocks[211].id), nullptr);
    test::pointer(" click 3");
    ASSERT_TRUE(test::pumpUntil([] { return qobject_cast<ZoomBlockMenu*>(QApplication::activePopupWidget()); }));
    ASSERT_EQ(test::run("xdotool key Escape"), 0);
    EXPECT_TRUE(test::pumpUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(project.blocks().size(), 1971u) << "the menu changed nothing";
}

TEST_F(ZoomRow, ABlockAddedInAShortProjectStartsAtZero)
{
    test::TimelineProject& project = makeProject(1.5);
    ZoomTrack* row = open(project);
    ASSERT_TRUE(gapsReady(row));
    row->setCurrentPreviewTime(1.0);
    test::pointer(test::at(rowPoint(row, 50)) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return project.blocks().size() == 1; }));
    EXPECT_EQ(project.blocks()[0].startTime, 0.0);
    EXPECT_EQ(project.blocks()[0].endTime, 2.0);
}

// Long bars are drawn only near the repainted part; what shows there is what
// a repaint of the whole row shows.
TEST_F(ZoomRow, ARepaintOfPartOfALongBarDrawsTheSamePicture)
{
    test::TimelineProject& project = makeProject(60, {test::block(2, 45)});
    window = test::showWindow({400, 200});
    project.viewModel->setScale(1);
    auto* video = new VideoTrack(40, 34, window.get());
    video->setGeometry(0, 0, 6000, 40);
    ZoomTrack* row = test::showRow(project, window.get(), {0, 50, 6000, 40});
    project.viewModel->selectZoomGroup(0); // with its outline
    video->show();
    for (QWidget* w : {static_cast<QWidget*>(video), static_cast<QWidget*>(row->blockViews().at(0))}) {
        // Near the bar's start, in its middle, near its end.
        for (const QRect inside : {QRect(0, 0, 25, 40), QRect(1500, 0, 300, 40), QRect(w->width() - 30, 0, 30, 40)}) {
            // Both pictures at once, with no floating step between them.
            const QImage whole = w->grab().toImage().copy(inside);
            const QImage cut = w->grab(inside).toImage();
            EXPECT_EQ(cut.convertToFormat(QImage::Format_ARGB32), whole.convertToFormat(QImage::Format_ARGB32))
                << w->metaObject()->className() << " " << inside.x();
        }
    }
}

// Blending `colour` at `alpha` over `below`, per channel.
QColor over(QColor colour, double alpha, QColor below)
{
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(alpha * a + (1 - alpha) * b)); };
    return {mix(colour.red(), below.red()), mix(colour.green(), below.green()), mix(colour.blue(), below.blue())};
}

void expectColour(const QImage& picture, QPoint at, QColor expected, const char* what)
{
    const QColor seen = picture.pixelColor(at);
    EXPECT_NEAR(seen.red(), expected.red(), 3) << what;
    EXPECT_NEAR(seen.green(), expected.green(), 3) << what;
    EXPECT_NEAR(seen.blue(), expected.blue(), 3) << what;
}

TEST_F(ZoomRow, PictureOfTheRowsWithBlocksBarAndHeads)
{
    // A disabled block, a selected one (manual, so its full label reads so) and a plain one.
    auto manual = test::block(7, 11, 1.5f);
    manual.isManual = true;
    test::TimelineProject& project = makeProject(20, {test::block(1, 4, 2.0f, true), manual, test::block(13, 14.5, 3.0f)});
    window = test::showWindow({1000, 110});
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto& vm = *project.viewModel;
    vm.setScale(0.5);
    auto* video = new VideoTrack(40, 34, window.get());
    video->setGeometry(0, 20, 1000, 40);
    video->show();
    ZoomTrack* row = test::showRow(project, window.get(), {0, 64, 1000, 40});
    auto* head = new PlayHead(vm, PlayHeadType::main, 84, window.get());
    head->move(head->x(), 20);
    vm.setCurrentTime(12.0); // between the second and third block
    head->show();
    ASSERT_TRUE(gapsReady(row));
    vm.selectZoomGroup(1);
    ZoomBlockView* selected = row->blockViews().at(1);
    ASSERT_TRUE(selected->isFloating());
    // Held, the selected block rests while the picture is taken.
    test::pointer(test::at(selected->mapToGlobal(selected->barRect().center().toPoint())) + " mousedown 1");
    ASSERT_TRUE(test::pumpUntil([&] { return selected->isLongPressed(); }));
    test::pumpUntil([] { return false; }, 450);
    ASSERT_EQ(selected->barRect().top(), 3.0);

    const QImage picture = window->grab().toImage();
    test::pointer(" mouseup 1");
    if (const QString shot = test::shotPath(QStringLiteral("zoomtrack-rows.png")); !shot.isEmpty())
        picture.save(shot);

    const QColor background(250, 250, 250);
    const QColor accent(88, 182, 15);
    const QColor videoColour(0, 180, 216);
    // The video bar over the whole width, 34 of 40 points high, centred.
    expectColour(picture, {30, 40}, over(videoColour, 0.8, background), "video bar");
    expectColour(picture, {990, 40}, over(videoColour, 0.8, background), "video bar at its far end");
    expectColour(picture, {30, 22}, background, "3 points above the bar");
    expectColour(picture, {30, 23}, over(videoColour, 0.8, background), "the bar's top row");
    expectColour(picture, {30, 57}, background, "3 points below the bar");
    // Blocks at their times: the disabled one at 0.3, the plain one at 0.8.
    expectColour(picture, {58, 75}, over(accent, 0.3, background), "disabled block");
    expectColour(picture, {658, 75}, over(accent, 0.8, background), "plain block");
    expectColour(picture, {45, 75}, background, "before the first block");
    expectColour(picture, {760, 75}, background, "after the last block");
    // The selected block carries the blue outline along its edges.
    expectColour(picture, {450, 66}, QColor(0, 122, 255), "selection outline, top");
    expectColour(picture, {350, 84}, QColor(0, 122, 255), "selection outline, left");
    // The red head at 12 s, through both rows.
    expectColour(picture, {600, 30}, QColor(255, 59, 48), "play head over the video bar");
    expectColour(picture, {601, 90}, QColor(255, 59, 48), "play head over the zoom row");
}

} // namespace
