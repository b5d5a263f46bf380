// The live preview on the test X server (its window needs one): what asks
// for draws and seeks, and that what reaches the screen is what the
// off-screen renderer draws for the same time.
#include "base/EventPump.h"
#include "platform/egl/GlContext.h"
#include "render/GlRenderer.h"
#include "render/MetalSetup.h"
#include "render/Renderer.h"
#include "scene/LogText.h"
#include "scene/Scene3D.h"
#include "scene/SceneNode.h"
#include "scene/SceneRoot.h"
#include "support/EditorServicesForTests.h"
#include "support/ProjectFolder.h"
#include "support/TestEnv.h"
#include "ui/editor/MetalView.h"
#include "ui/editor/PreviewDrawing.h"
#include "ui/editor/VideoEditView.h"

#include "../render/NumberedMovie.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>

namespace {

using namespace daderuz;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

class MetalViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                       "an X server (scripts/test starts Xvfb)");
        folder = test::makeProjectFolder(dir.path(), QStringLiteral("preview"));
        ASSERT_TRUE(test::makeNumberedMovie(folder / "recorded_output.mp4", 4, kWidth, kHeight));
        scene = std::make_unique<scene::Scene3D>(folder);
        ASSERT_NE(scene->videoPlaneNode(), nullptr);
        scene->showCameraVideo.set(false); // no camera movie in this project
        showPreview();
    }

    // A window whose only child is a preview of the scene, shown, with the
    // first picture drawn.
    void showPreview()
    {
        draws = 0;
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ui::MetalView(*scene, window.get());
        layout->addWidget(view);
        QObject::connect(view, &ui::MetalView::frameSwapped, [this] { ++draws; });
        window->resize(kWidth, kHeight);
        window->show();
        ASSERT_TRUE(test::pumpUntil([&] { return draws > 0 && texture().has_value(); }));
        ASSERT_TRUE(view->setupError().isEmpty()) << view->setupError().toStdString();
        settle();
    }

    void TearDown() override
    {
        window.reset();
        scene.reset();
    }


    // Lets every queued draw and arrival run.
    void settle()
    {
        test::pumpUntil([] { return false; }, 300);
    }

    // What the screen shows at `time` is what a fresh renderer on a context
    // of its own draws.
    void expectScreenShowsWhatAFreshRendererDraws(double time);

    std::optional<platform::VideoFrame>& texture() { return view->coordinator().delegate().videoTexture; }

    int seekPairs() const
    {
        return view->coordinator().frameLoader().seekRequestCount() +
               view->coordinator().cameraFrameLoader().seekRequestCount();
    }

    QTemporaryDir dir;
    std::filesystem::path folder;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<QWidget> window;
    ui::MetalView* view = nullptr;
    int draws = 0;
};

// 0 → 2.0: one seek of each loader; a draw at once with the picture it has
// and, when that was not yet the 2.0 s picture, a second draw when it
// arrived, so the last draw shows 2.0 s; the same time again changes nothing.
TEST_F(MetalViewTest, ANewTimeSeeksOnceAndDrawsAgainWhenItsPictureArrives)
{
    const int drawsBefore = draws;
    const int seeksBefore = seekPairs();
    view->setCurrentTime(2.0);
    EXPECT_EQ(seekPairs(), seeksBefore + 2);
    // The second draw is needed only when the first came before the 2.0 s
    // picture; on a busy machine the picture may be there for the first draw.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return draws >= drawsBefore + 1 && texture() && test::frameNumber(*texture()) == 20; }));
    settle();
    EXPECT_GE(draws, drawsBefore + 1);
    EXPECT_LE(draws, drawsBefore + 2);
    ASSERT_TRUE(texture().has_value());
    EXPECT_EQ(test::frameNumber(*texture()), 20);

    const int drawsAfter = draws;
    view->setCurrentTime(2.0);
    view->updateView();
    settle();
    EXPECT_EQ(draws, drawsAfter);
    EXPECT_EQ(seekPairs(), seeksBefore + 2);
}

// The editor's window stays a plain window (Qt composes no GL into it), and
// a paint that no draw was asked for (the window uncovered) shows the
// picture drawn last without drawing again.
TEST_F(MetalViewTest, APaintWithoutARequestShowsTheLastPicture)
{
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->surfaceType(), QSurface::RasterSurface);
    const qint64 drawn = view->grabFramebuffer().cacheKey();
    const int before = draws;
    view->repaint();
    EXPECT_EQ(draws, before + 1);
    EXPECT_EQ(view->grabFramebuffer().cacheKey(), drawn);
    view->setNeedsDisplay();
    view->repaint();
    EXPECT_EQ(draws, before + 2);
    EXPECT_NE(view->grabFramebuffer().cacheKey(), drawn);
}

// What the screen shows at 2.6 s is what the off-screen renderer draws for
// 2.6 s: at least 99 % of the pixels within 4 levels.
void MetalViewTest::expectScreenShowsWhatAFreshRendererDraws(double time)
{
    view->setCurrentTime(time);
    ASSERT_TRUE(test::pumpUntil([&] {
        return texture() && test::frameNumber(*texture()) == static_cast<int>(std::lround(time * 10));
    }));
    settle();
    const QPoint at = view->mapTo(window.get(), QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(window->winId(), at.x(), at.y(), view->width(), view->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), QSize(kWidth, kHeight));

    auto context = platform::GlContext::create();
    ASSERT_TRUE(context.has_value()) << context.error().describe();
    ASSERT_TRUE((*context)->makeCurrent());
    auto reference = render::GlRenderer::create();
    ASSERT_TRUE(reference.has_value()) << reference.error().describe();
    (*reference)->setScene(&scene->rootNode());
    (*reference)->setDelegate(&view->coordinator().delegate());
    auto offscreen = (*reference)->snapshot(time, kWidth, kHeight);
    reference->reset();
    (*context)->doneCurrent();
    ASSERT_TRUE(offscreen.has_value()) << offscreen.error().describe();
    const QImage expected = offscreen->convertToFormat(QImage::Format_RGB32);

    int close = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const QRgb a = screen.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            close += std::abs(qRed(a) - qRed(b)) <= 4 && std::abs(qGreen(a) - qGreen(b)) <= 4 &&
                     std::abs(qBlue(a) - qBlue(b)) <= 4;
        }
    }
    EXPECT_GE(close, kWidth * kHeight * 99 / 100) << "screen " << qRed(screen.pixel(10, 10)) << " vs "
                                                   << qRed(expected.pixel(10, 10));
}

TEST_F(MetalViewTest, TheScreenShowsWhatTheOffscreenRendererDraws)
{
    expectScreenShowsWhatAFreshRendererDraws(2.6);
    // The middle of the screen-video plane shows the frame's own grey (luma
    // 156, limited range).
    const QImage shown = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_NEAR(qRed(shown.pixel(shown.width() / 2, shown.height() / 2)), (156 - 16) * 255 / 219, 4);
}

// A preview's drawing (its context and renderer) is kept when the preview
// goes, ready at once for the next one, which draws its own scene with it.
TEST_F(MetalViewTest, ThePreviewsDrawingGoesToTheNextPreview)
{
    window.reset();
    auto kept = ui::PreviewDrawing::prepare(nullptr);
    ASSERT_EQ(kept.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ui::PreviewDrawing::Made first = kept.get();
    ASSERT_TRUE(first.has_value()) << first.error().describe();
    const ui::PreviewDrawing* drawing = first->get();
    ui::PreviewDrawing::keep(std::move(*first));

    scene->backgroundType.set(project::BackgroundType::color);
    scene->solidColorName.set("#1A9933");
    showPreview();
    ASSERT_TRUE(view->setupError().isEmpty()) << view->setupError().toStdString();
    // The preview took the kept drawing: the next one asked for is new.
    ui::PreviewDrawing::Made second = ui::PreviewDrawing::prepare(nullptr).get();
    ASSERT_TRUE(second.has_value()) << second.error().describe();
    EXPECT_NE(second->get(), drawing);
    ui::PreviewDrawing::keep(std::move(*second));
    expectScreenShowsWhatAFreshRendererDraws(1.3);
}

} // namespace

namespace {

// Opening a project: its editor shows the composed scene at time 0 (the
// background around the screen video's first frame), not the clear colour.
TEST(VideoEditViewPreview, OpeningAProjectShowsItsSceneAtTimeZero)
{
    DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                   "an X server (scripts/test starts Xvfb)");
    QTemporaryDir dir;
    const auto folder = test::makeProjectFolder(dir.path(), QStringLiteral("opened"));
    ASSERT_TRUE(test::makeNumberedMovie(folder / "recorded_output.mp4", 2, kWidth, kHeight));
    ui::VideoEditView editor(folder, std::nullopt, test::applicationEditorServices());
    ASSERT_NE(editor.metalView(), nullptr);
    editor.resize(2 * kWidth, 2 * kHeight);
    editor.show();
    auto& coordinator = editor.metalView()->coordinator();
    ASSERT_TRUE(test::pumpUntil([&] { return coordinator.hasVideoTexture(); }));
    test::pumpUntil([] { return false; }, 300);
    EXPECT_EQ(test::frameNumber(*coordinator.delegate().videoTexture), 0);
    EXPECT_EQ(coordinator.currentTime(), 0.0);
    const QImage shown = editor.metalView()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shown.isNull());
    // The first frame is black in the middle; the corner is background, not
    // the preview's dark grey.
    EXPECT_LT(qGray(shown.pixel(shown.width() / 2, shown.height() / 2)), 8);
    const QRgb corner = shown.pixel(2, 2);
    EXPECT_FALSE(std::abs(qRed(corner) - 89) <= 2 && std::abs(qGreen(corner) - 89) <= 2 &&
                 std::abs(qBlue(corner) - 89) <= 2);
}

} // namespace

namespace {

// One run that previews and exports, as the application does: the device is
// chosen and described in the log once, and every context that drew reports
// the same GL_RENDERER, the chosen device's.
TEST(DeviceChoice, PreviewAndExportShareOneChoiceLoggedOnce)
{
    DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                   "an X server (scripts/test starts Xvfb)");
    QTemporaryDir dir;
    const auto folder = test::makeProjectFolder(dir.path(), QStringLiteral("previewed"));
    ASSERT_TRUE(test::makeNumberedMovie(folder / "recorded_output.mp4", 1, kWidth, kHeight));
    ui::VideoEditView editor(folder, std::nullopt, test::applicationEditorServices());
    editor.resize(2 * kWidth, 2 * kHeight);
    editor.show();
    ASSERT_TRUE(test::pumpUntil([&] { return editor.metalView()->coordinator().hasVideoTexture(); }));

    auto copy = std::make_unique<scene::Scene3D>(editor.scene().snapshot(), editor.scene().videoConfig(),
                                                 folder);
    const auto settings = render::ExportSettings::make(std::filesystem::path(dir.path().toStdString()) / "out.mp4",
                                                       {kWidth, kHeight}, {kWidth, kHeight}, 30, 0.7);
    ASSERT_TRUE(settings.has_value()) << settings.error().describe();
    auto renderer = render::Renderer::create(std::move(copy), *settings);
    ASSERT_TRUE(renderer.has_value()) << renderer.error().describe();
    std::optional<base::VoidResult> ended;
    (*renderer)->setFinished([&](const base::VoidResult& outcome) { ended = outcome; });
    (void)(*renderer)->startProcessing([] {});
    ASSERT_TRUE(test::pumpUntil([&] { return ended.has_value(); }, 120000));
    ASSERT_TRUE(*ended) << ended->error().describe();

    const std::string log = test::applicationLogText();
    EXPECT_EQ(test::occurrences(log, "=== Available Metal Devices ==="), 1u) << log;
    EXPECT_EQ(test::occurrences(log, "=== Selected High Performance Device ==="), 1u);
    const QRegularExpression line(QStringLiteral("GL_RENDERER of the (\\w+) context: ([^\\n]*)"));
    QSet<QString> users, renderers;
    for (auto it = line.globalMatch(QString::fromStdString(log)); it.hasNext();) {
        const auto m = it.next();
        users << m.captured(1);
        renderers << m.captured(2);
    }
    EXPECT_TRUE(users.contains(QStringLiteral("preview")) && users.contains(QStringLiteral("export")))
        << QStringList(users.values()).join(',').toStdString();
    ASSERT_EQ(renderers.size(), 1) << QStringList(renderers.values()).join(" | ").toStdString();
    const auto chosen = render::MetalSetup::selectHighPerformanceDevice();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(renderers.values().front().toStdString(), chosen->name);
    EXPECT_EQ(log.find("draws on"), std::string::npos) << "no context elsewhere";
}

} // namespace
