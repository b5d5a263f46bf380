// A manual zoom set in the zoom panel reaches the picture: with the real scene,
// the live preview and the export renderer, a block whose focus was dragged to
// the top-left corner and given 3x shows, at the block's middle, the top-left
// of the recording three times as large as outside the block - in the preview
// once the camera path is recomputed, and in a movie exported afterwards.
//
// The recording is made of colour ramps (red across, green down, and a
// steep blue one across, repeated), so every probed pixel says to about a
// pixel which place of the source it shows; it is compared with the source
// frame as FFmpeg decodes it.
#include "base/EventPump.h"
#include "project/LanguageManager.h"
#include "render/Renderer.h"
#include "scene/Scene3D.h"
#include "support/ProjectFolder.h"
#include "support/TestEnv.h"
#include "timeline/PreviewCanvasTestSupport.h"
#include "timeline/ZoomTrackRig.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/MetalView.h"
#include "ui/timeline/PreviewCanvas.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomConfigView.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr double kFps = 10;
constexpr double kSeconds = 6;
constexpr double kBlockStart = 1;
constexpr double kBlockLength = 4;
constexpr double kBlockMiddle = kBlockStart + kBlockLength / 2;

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Frame `index` of `movie` as FFmpeg decodes it, BT.709 limited range.
QImage decodeFrame(const std::filesystem::path& movie, int index)
{
    const std::filesystem::path raw = movie.string() + ".rgb";
    const std::string command = "ffmpeg -nostdin -v error -y -i " + quoted(movie) + " -vf 'select=eq(n\\," +
                                std::to_string(index) +
                                "),scale=in_color_matrix=bt709:in_range=tv,format=rgb24' -frames:v 1 -f rawvideo " +
                                quoted(raw);
    if (test::run(command) != 0)
        return {};
    QFile file(QString::fromStdString(raw.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() != kWidth * kHeight * 3)
        return {};
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), kWidth, kHeight, kWidth * 3,
                  QImage::Format_RGB888)
        .copy();
}

class ZoomConfigEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                       "an X server (scripts/test starts Xvfb)");
        languageBefore = project::LanguageManager::shared().selectedLanguage();
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        folder = test::makeProjectFolder(dir.path(), QStringLiteral("zoom end to end"));
        movie = folder / "recorded_output.mp4";
        // Red grows to the right and green downwards across the picture; blue
        // climbs 8 levels a pixel to the right and starts again every 32
        // pixels, a fine scale across. Tagged BT.709 limited range.
        ASSERT_EQ(test::run("ffmpeg -nostdin -v error -y -f lavfi -i 'nullsrc=s=" + std::to_string(kWidth) + "x" +
                            std::to_string(kHeight) + ":r=10:d=" + std::to_string(kSeconds) +
                            ",format=gbrp,geq=r=255*X/W:g=255*Y/H:b=8*mod(X\\,32)+4' -vf "
                            "'scale=out_color_matrix=bt709:out_range=tv,format=yuv420p' -c:v libx264 -qp 0 "
                            "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv " +
                            quoted(movie)),
                  0);
        source = decodeFrame(movie, int(kBlockMiddle * kFps));
        ASSERT_FALSE(source.isNull());
        // The pointer rests in the middle: the automatic focus would stay there.
        std::ofstream mouse(folder / "recorded_output_mouse.json");
        mouse << "[";
        for (int i = 0; i <= kSeconds * 10; ++i)
            mouse << (i ? "," : "") << R"({"position":{"x":160,"y":90},"eventType":"mouseMoved","timestamp":)"
                  << i / 10.0 << R"(,"cursorType":"arrow"})";
        mouse << "]";
        mouse.close();
        std::ofstream(folder / "recorded_output_keyboard.json") << "[]";

        scene = std::make_unique<scene::Scene3D>(folder);
        scene->hideCursor();
        scene->scenes.set({});
        scene->addZoomGroup(kBlockStart, 2.0f, kBlockLength);
        document = std::make_unique<ui::EditorDocument>(*scene);
        model = std::make_unique<TimelineViewModel>(QStringLiteral("zoom end to end"), folder, *document, kSeconds);
        model->selectZoomGroup(0);

        window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        preview = new ui::MetalView(*scene, window.get());
        preview->setFixedSize(kWidth, kHeight);
        row->addWidget(preview, 0, Qt::AlignTop);
        panel = new ZoomConfigView(*model, window.get());
        panel->setFixedWidth(288);
        row->addWidget(panel);
        window->move(20, 20);
        window->show();
        ASSERT_TRUE(test::pumpUntil([&] { return window->windowHandle()->isExposed(); }));
        ASSERT_TRUE(test::pumpUntil([&] { return preview->coordinator().hasVideoTexture(); }, 20000));
        ASSERT_TRUE(preview->setupError().isEmpty()) << preview->setupError().toStdString();
    }

    void TearDown() override
    {
        window.reset();
        model.reset();
        document.reset();
        scene.reset();
        if (languageBefore)
            project::LanguageManager::shared().setSelectedLanguage(*languageBefore);
    }


    // The preview's picture at `time`, once the pictures for it arrived.
    QImage previewAt(double time)
    {
        preview->setCurrentTime(time);
        EXPECT_TRUE(test::pumpUntil([&] { return preview->coordinator().hasVideoTexture(); }));
        test::pumpUntil([] { return false; }, 400);
        return preview->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    // Probes a picture of kWidth × kHeight that shows the source magnified
    // `magnification` times (over the unzoomed picture's size on the
    // background) around the source point `focus`: each probe must show the
    // source's colour at the place it maps to.
    void expectShows(const QImage& picture, QPointF focus, double magnification, const char* what)
    {
        ASSERT_EQ(picture.size(), QSize(kWidth, kHeight)) << what;
        // Source pixels per picture pixel: at zoom 1 the recording fills
        // `scale` of the picture's height.
        const double k = double(kHeight) / (kHeight * scene->scale.get() * magnification);
        int probes = 0;
        for (int dy : {-60, -30, -5, 0, 20, 45, 70}) {
            for (int dx : {-130, -95, -60, -20, 0, 30, 55, 80, 105, 130}) {
                const int ox = kWidth / 2 + dx;
                const int oy = kHeight / 2 + dy;
                const double sx = focus.x() + (ox + 0.5 - kWidth / 2.0) * k;
                const double sy = focus.y() + (oy + 0.5 - kHeight / 2.0) * k;
                // Beside the recording, or where the blue ramp starts again.
                const double inCell = std::fmod(sx, 32.0);
                if (sx < 2 || sy < 2 || sx > kWidth - 3 || sy > kHeight - 3 || inCell < 5 || inCell > 27)
                    continue;
                const QRgb want = source.pixel(int(sx), int(sy));
                const QRgb got = picture.pixel(ox, oy);
                const auto where = [&] {
                    return std::string(what) + " at " + std::to_string(ox) + "," + std::to_string(oy) + " (source " +
                           std::to_string(sx) + "," + std::to_string(sy) + ")";
                };
                EXPECT_NEAR(qRed(got), qRed(want), 8) << where();
                EXPECT_NEAR(qGreen(got), qGreen(want), 8) << where();
                EXPECT_NEAR(qBlue(got), qBlue(want), 12) << where();
                ++probes;
            }
        }
        EXPECT_GE(probes, 12) << what;
    }

    test::HeldStdout quiet; // the scene's per-frame lines, shown for a failure only
    std::optional<project::AppLanguage> languageBefore;
    QTemporaryDir dir;
    std::filesystem::path folder;
    std::filesystem::path movie;
    QImage source;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document;
    std::unique_ptr<TimelineViewModel> model;
    std::unique_ptr<QWidget> window;
    ui::MetalView* preview = nullptr;
    ZoomConfigView* panel = nullptr;
};

TEST_F(ZoomConfigEndToEndTest, AFocusDraggedToTheTopLeftAtThreeTimesShowsInThePreviewAndTheExport)
{
    // Outside the block: the whole recording at its size on the background.
    expectShows(previewAt(0.3), QPointF(kWidth / 2.0, kHeight / 2.0), 1, "preview outside the block");

    // Manual, the focus dragged past the top-left corner, then 3x.
    test::clickOn(panel->modeButton(ZoomMode::manual));
    ASSERT_TRUE(test::pumpUntil([&] { return scene->scenes.get()[0].isManual; }));
    PreviewCanvas* canvas = panel->canvas();
    ASSERT_TRUE(test::pumpUntil([&] { return canvas->isVisible(); }));
    const QRectF c = canvas->canvasRect();
    const QPoint middle = c.center().toPoint();
    test::pressAndDrag(canvas, middle, {middle - QPoint(20, 20), c.topLeft().toPoint() - QPoint(25, 25)});
    ASSERT_TRUE(test::pumpUntil([&] { return scene->scenes.get()[0].scalePoint == base::Point{0, 0}; }));
    test::clickOn(panel->presetButton(3));
    ASSERT_TRUE(test::pumpUntil([&] { return scene->scenes.get()[0].zoom == 3.0f; }));
    ASSERT_TRUE(test::pumpUntil([&] { return !scene->isCameraMoveUpdatePending(); }, 20000));

    // The zoomed view stays inside the recording: its centre is a sixth of
    // the way in from the top-left corner.
    const QPointF focus(kWidth / 6.0, kHeight / 6.0);
    expectShows(previewAt(kBlockMiddle), focus, 3, "preview at the block's middle");

    // The export of the edited scene, as the timeline starts it.
    auto copy = std::make_unique<scene::Scene3D>(scene->snapshot(), scene->videoConfig(), folder);
    const std::filesystem::path out = folder / "exported.mp4";
    const auto settings = render::ExportSettings::make(out, {0, double(kHeight)},
                                                       {scene->videoConfig()->inputWidth(), scene->videoConfig()->inputHeight()},
                                                       kFps, 0.9);
    ASSERT_TRUE(settings.has_value()) << settings.error().describe();
    auto made = render::Renderer::create(std::move(copy), *settings);
    ASSERT_TRUE(made.has_value()) << made.error().describe();
    std::optional<base::VoidResult> outcome;
    (*made)->setFinished([&](const base::VoidResult& r) { outcome = r; });
    ASSERT_TRUE((*made)->startProcessing([] {}).has_value());
    made->reset();
    ASSERT_TRUE(test::pumpUntil([&] { return outcome.has_value(); }, 240000));
    ASSERT_TRUE(outcome->has_value()) << outcome->error().describe();
    expectShows(decodeFrame(out, int(kBlockMiddle * kFps)), focus, 3, "export at the block's middle");
    expectShows(decodeFrame(out, 3), QPointF(kWidth / 2.0, kHeight / 2.0), 1, "export outside the block");
}

} // namespace
