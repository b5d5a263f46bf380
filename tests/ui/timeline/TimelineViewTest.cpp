// The timeline band on the test X server: its zoom bounds and controls, the
// play head kept in place while zooming, the play loop while it is shown,
// delete and record again, and a picture of the whole band.
#include "ui/timeline/TimelineView.h"

#include "TimelineTestProject.h"
#include "ZoomTrackRig.h"

#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "project/LanguageManager.h"
#include "ui/timeline/PlaybackControls.h"
#include "ui/timeline/TimelineContent.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

TEST(TimelineZoomBounds, FromTheWholeProjectInTheWidthToTwoSecondsPerWidth)
{
    struct Case {
        double width, duration, lower, upper;
        bool measured;
    };
    // Upper = width ÷ 200, so 2 s at 100 points per second fill the width: 1020 ÷ 200 = 5.1. The
    // lower bound fits the whole duration into width − 20: 1000 ÷ (100 × 100) = 0.1. Width 20 and
    // duration 0 give the unmeasured fallback 0.1 … 1.0.
    const Case cases[] = {
        {1020, 100, 0.1, 5.1, true},
        {1020, 3600, 1000.0 / 360000, 5.1, true}, // below fitToWidth's 0.1 floor
        {1020, 1, 10.0, 11.0, true},              // the upper at least 10 % above the lower
        {20, 100, 0.1, 1.0, false},
        {1020, 0, 0.1, 1.0, false},
    };
    for (const auto& c : cases) {
        const ZoomBounds b = zoomBounds(c.width, c.duration);
        EXPECT_NEAR(b.lower, c.lower, 1e-12) << c.width << " " << c.duration;
        EXPECT_NEAR(b.upper, c.upper, 1e-12) << c.width << " " << c.duration;
        EXPECT_EQ(b.measured, c.measured) << c.width << " " << c.duration;
    }
}

// What delete and record again asked of the application, in order.
struct RecordedServices {
    std::vector<std::string> calls;
    std::vector<std::filesystem::path> revealed;

    // The callbacks capture this, so this object must outlive the view built with them. The
    // fixture declares it before the window, so it is destroyed after the window.
    TimelineViewServices services()
    {
        TimelineViewServices s;
        // The export button gets the shared services rather than recorded ones.
        s.exportButton = ui::ExportButtonServices::shared();
        s.openMainWindow = [this] { calls.push_back("open main window"); };
        s.clearUnsavedMark = [this](const std::filesystem::path& p) { calls.push_back("clear mark " + p.string()); };
        s.cleanupOldRecordings = [this] { calls.push_back("clean up"); };
        s.removeVideoConfigCache = [this](const std::filesystem::path& p) { calls.push_back("forget " + p.string()); };
        s.closeWindow = [this](const QString& id) { calls.push_back("close " + id.toStdString()); };
        s.revealInFileBrowser = [this](const std::filesystem::path& p) { revealed.push_back(p); };
        return s;
    }
};

// A 100 s project's band, 1020 points wide, in a window of its own, on a
// driven clock.
class TimelineBand : public testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)");
        // English is selected so the tooltip and dialog texts compare equal to the English strings
        // below.
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        project = std::make_unique<test::TimelineTestProject>(test::TimelineTestProject::Options{.seconds = 100});
        // Two blocks, at 2 … 5 s and 9 … 12 s, the second with 3.0f.
        project->scene->scenes.set({test::block(2, 5), test::block(9, 12, 3.0f)});
        model = std::make_unique<TimelineViewModel>(QStringLiteral("band test"), project->path(), *project->document,
                                                    100, clock);
        window = test::showWindow({1020, 200});
        auto* column = new QVBoxLayout(window.get());
        // With no margins the band gets the whole 1020-point width. The band fits and bounds its
        // zoom from that width once the model learns it.
        column->setContentsMargins(0, 0, 0, 0);
        band = new TimelineView(*model, recorded.services(), window.get());
        column->addWidget(band);
        band->show();
        ASSERT_TRUE(test::pumpUntil([&] { return model->containerWidth() == 1020; }));
    }
    void TearDown() override
    {
        // The window goes first, destroying the band before the model it refers to. The project
        // goes last because the model reads its document.
        window.reset();
        model.reset();
        project.reset();
    }

    // Where the main play head stands from the visible left edge.
    double headFromLeftEdge() const
    {
        // The head's x in the content minus the horizontal scroll offset.
        return xForTime(model->currentTime(), model->scale()) - band->scrollArea()->horizontalScrollBar()->value();
    }

    test::HeldStdout quiet;
    base::ManualClock clock{1'000'000'000};
    RecordedServices recorded;
    std::unique_ptr<test::TimelineTestProject> project;
    std::unique_ptr<TimelineViewModel> model;
    std::unique_ptr<QWidget> window;
    TimelineView* band = nullptr;
};

TEST_F(TimelineBand, ZoomControlsStayWithinTheBoundsTheWidthGives)
{
    // 100 s fitted into 1000 points gives 0.1.
    EXPECT_DOUBLE_EQ(model->scale(), 0.1) << "fitted to the width when shown";
    EXPECT_DOUBLE_EQ(band->zoomLowerBound(), 0.1);
    EXPECT_DOUBLE_EQ(band->zoomUpperBound(), 5.1);
    EXPECT_DOUBLE_EQ(model->minScale, 0.1);
    EXPECT_DOUBLE_EQ(model->maxScale, 5.1);
    EXPECT_EQ(band->scaleLabel()->text(), QStringLiteral("0.10"));

    model->setScale(0.15);
    band->zoomOutButton()->click();
    // Zooming out from 0.15 clamps at the lower bound 0.1 and stays there on a second click.
    EXPECT_DOUBLE_EQ(model->scale(), 0.1);
    band->zoomOutButton()->click();
    EXPECT_DOUBLE_EQ(model->scale(), 0.1);
    model->setScale(5.05);
    band->zoomInButton()->click();
    // Any step up from 5.05 passes 5.1 and is clamped to it, and the label shows two decimals.
    EXPECT_DOUBLE_EQ(model->scale(), 5.1);
    EXPECT_EQ(band->scaleLabel()->text(), QStringLiteral("5.10"));
    // The slider's two ends map to the two bounds.
    band->zoomSlider()->setValue(0);
    EXPECT_DOUBLE_EQ(model->scale(), 0.1);
    band->zoomSlider()->setValue(TimelineView::kSliderSteps);
    EXPECT_DOUBLE_EQ(model->scale(), 5.1);

    // Before the width is known: 0.1 ... 1.0, nothing stored.
    TimelineViewModel unshownModel(QStringLiteral("unshown"), project->path(), *project->document, 100, clock);
    TimelineView unshown(unshownModel, recorded.services());
    EXPECT_DOUBLE_EQ(unshown.zoomLowerBound(), 0.1);
    EXPECT_DOUBLE_EQ(unshown.zoomUpperBound(), 1.0);
    EXPECT_DOUBLE_EQ(unshownModel.minScale, TimelineViewModel::kDefaultMinScale);
    EXPECT_DOUBLE_EQ(unshownModel.maxScale, TimelineViewModel::kDefaultMaxScale);
}

TEST_F(TimelineBand, ZoomingKeepsThePlayHeadWhereItStandsInTheView)
{
    model->setScale(1.0);
    model->setCurrentTime(3.0);
    band->scrollArea()->horizontalScrollBar()->setValue(120);
    // 3 s at scale 1 is 300 points, and 300 − 120 = 180.
    ASSERT_DOUBLE_EQ(headFromLeftEdge(), 180.0);
    band->setSliderEditing(true); // a slider drag measures where the head stands
    EXPECT_DOUBLE_EQ(model->lastPreviewOffset, 180.0);
    band->zoomInButton()->click();
    EXPECT_DOUBLE_EQ(model->scale(), 1.1);
    // At 1.1 the head stands at 330 points, so the band must scroll to 150 to keep 180.
    EXPECT_DOUBLE_EQ(headFromLeftEdge(), 180.0);
    model->setScale(2.5); // any source of a new scale
    // At 2.5 the head is at 750 points, which needs a scroll of 570.
    EXPECT_DOUBLE_EQ(headFromLeftEdge(), 180.0);
    band->setSliderEditing(false);
    EXPECT_FALSE(band->isEditing());
}

TEST_F(TimelineBand, PlaysOnTheClocksPostsWhileShownAndPausesWhenTakenAway)
{
    model->play();
    clock.advance(0.5);
    std::thread([] { base::NotificationCenter::defaultCenter().post(base::notifications::kTimeUpdate); }).join();
    ASSERT_TRUE(test::pumpUntil([&] { return model->currentTime() > 0; }));
    EXPECT_DOUBLE_EQ(model->currentTime(), 0.5);

    // Hiding the band pauses playback.
    band->hide();
    EXPECT_FALSE(model->isPlaying());
    model->play();
    clock.advance(0.5);
    base::NotificationCenter::defaultCenter().post(base::notifications::kTimeUpdate);
    test::drainEvents();
    // A post while hidden does not move the time, although play was called and the clock advanced.
    EXPECT_DOUBLE_EQ(model->currentTime(), 0.5) << "no play loop while the band is away";
    model->pause();
}

TEST_F(TimelineBand, DeleteAndRecordAgainAsksFirstThenThrowsTheProjectAwayInOrder)
{
    EXPECT_EQ(band->deleteButton()->toolTip(), QStringLiteral("Delete and record again"));
    band->deleteButton()->click();
    QMessageBox* box = band->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm Delete"));
    EXPECT_EQ(box->text(), QStringLiteral("After deletion, This action cannot be undone."));
    const auto button = [&](QMessageBox::ButtonRole role) -> QAbstractButton* {
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == role)
                return b;
        return nullptr;
    };
    ASSERT_NE(button(QMessageBox::DestructiveRole), nullptr);
    EXPECT_EQ(button(QMessageBox::DestructiveRole)->text(), QStringLiteral("Del"));
    // Rejecting the confirmation closes it without calling any service.
    button(QMessageBox::RejectRole)->click();
    ASSERT_TRUE(test::pumpUntil([&] { return band->deleteConfirmation() == nullptr; }));
    test::drainEvents();
    EXPECT_TRUE(recorded.calls.empty());

    band->deleteButton()->click();
    box = band->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    button(QMessageBox::DestructiveRole)->click();
    // Confirming runs five calls in this order, the last one closing the window by the model's id.
    ASSERT_TRUE(test::pumpUntil([&] { return recorded.calls.size() == 5; }));
    const std::string folder = project->path().string();
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"open main window", "clear mark " + folder, "clean up",
                                                         "forget " + folder, "close band test"}));

    emit band->exportButton()->isRenderingChanged(true);
    // While the export renders, delete is disabled; it is enabled again when rendering ends.
    EXPECT_FALSE(band->deleteButton()->isEnabled());
    emit band->exportButton()->isRenderingChanged(false);
    EXPECT_TRUE(band->deleteButton()->isEnabled());
}

TEST_F(TimelineBand, PictureOfTheBand)
{
    model->setScale(1.0);
    model->setCurrentTime(4.2);
    model->setLastTime(4.2);
    test::pumpUntil([] { return false; }, 700); // the zoom row's gaps
    const QPoint origin = band->mapToGlobal(QPoint(0, 0));
    const QImage picture =
        window->screen()->grabWindow(0, origin.x(), origin.y(), band->width(), band->height()).toImage();
    // The picture is saved only when a shot path is given. The checks below run either way.
    if (const QString shot = test::shotPath(QStringLiteral("timeline-band.png")); !shot.isEmpty())
        picture.save(shot);
    EXPECT_EQ(picture.width(), 1020);
    EXPECT_EQ(band->scaleLabel()->text(), QStringLiteral("1.00"));
    EXPECT_EQ(band->exportButton()->size(), QSize(150, 18));
    EXPECT_EQ(band->zoomSlider()->width(), TimelineView::kSliderWidth);
}

} // namespace
