// Exports started from the timeline band over the real scene and renderer on
// a generated project: the movie holds the edits made just before (a block
// moved and zoomed to 3, another disabled) exactly as the preview draws them,
// each band follows its own export's progress only, a finished movie is
// revealed and a failed one is not; and the file-browser reveal over a file
// manager on the session bus.
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/FileBrowserReveal.h"
#include "ui/timeline/TimelineView.h"

#include "ZoomTrackRig.h"

#include "base/EventPump.h"
#include "project/LanguageManager.h"
#include "scene/Scene3D.h"
#include "support/MediaCheck.h"
#include "support/ProjectFolder.h"
#include "support/SmallFileSystem.h"
#include "ui/editor/MetalView.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;
namespace fs = std::filesystem;

// Both sizes match the 320x180 recording made in SetUp and are used as the export's input and
// output size; kSeconds is the recording's length, the mouse file's span and each view model's
// duration.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr double kSeconds = 6;

// What one export told its requester.
struct ExportLog {
    // Each counter and list is filled only by the callbacks that request() installs.
    int started = 0;
    std::vector<double> progress;
    int finished = 0;
    std::vector<QString> failures;

    // True once the export either finished or reported at least one failure, so the tests can wait
    // for either outcome with one predicate.
    [[nodiscard]] bool ended() const { return finished + int(failures.size()) > 0; }
    // The callbacks capture this, so the log must outlive the export; the tests keep each log
    // alive until ended() turns true.
    ui::ExportRequest request(const fs::path& destination, int frameRate)
    {
        ui::ExportRequest r{.settings = render::ExportSettings::make(destination, {kWidth, kHeight},
                                                                     {kWidth, kHeight}, frameRate, 1.0)
                                            .value()};
        r.started = [this] { ++started; };
        r.progress = [this](double p) { progress.push_back(p); };
        r.finished = [this] { ++finished; };
        r.failed = [this](const QString& why) { failures.push_back(why); };
        return r;
    }
};

// Share of the two pictures' channels within `tolerance` of each other.
double shareAlike(const QImage& a, const QImage& b, int tolerance)
{
    // Counts pixels, not channels: a pixel is alike only when red, green and blue are all within
    // the tolerance, and alpha is not compared.
    long alike = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            alike += std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
                     std::abs(qBlue(p) - qBlue(q)) <= tolerance;
        }
    }
    // For 320x180 pictures, 57,600 pixels, a share of 0.99 allows at most 576 pixels to differ.
    return double(alike) / (double(a.width()) * a.height());
}

class TimelineExport : public testing::Test {
protected:
    void SetUp() override
    {
        // Without an X server the whole fixture is skipped instead of failing.
        DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)");
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        folder = test::makeProjectFolder(dir.path(), QStringLiteral("timeline export"));
        // Red grows to the right and green downwards: a picture's colour tells
        // which point of the recording it shows.
        ASSERT_EQ(test::run("ffmpeg -nostdin -v error -y -f lavfi -i 'nullsrc=s=320x180:r=10:d=6,format=gbrp,"
                            "geq=r=255*X/W:g=255*Y/H:b=128' -vf 'scale=out_color_matrix=bt709:out_range=tv,"
                            "format=yuv420p' -c:v libx264 -qp 0 -colorspace bt709 -color_primaries bt709 "
                            "-color_trc bt709 -color_range tv " +
                            test::quoted(folder / "recorded_output.mp4")),
                  0);
        // The pointer rests in the middle, so every zoom centres there.
        std::ofstream mouse(folder / "recorded_output_mouse.json");
        // Writes 61 samples at 0, 0.1, ..., 6.0 s, with a comma before every sample except the
        // first.
        mouse << "[";
        for (int i = 0; i <= kSeconds * 10; ++i)
            mouse << (i ? "," : "") << R"({"position":{"x":160,"y":90},"eventType":"mouseMoved","timestamp":)"
                  << i / 10.0 << R"(,"cursorType":"arrow"})";
        mouse << "]";
        mouse.close();
        // An empty event list, so the project has a keyboard file but no key events.
        std::ofstream(folder / "recorded_output_keyboard.json") << "[]";
    }
    void TearDown() override
    {
        // The window goes first because the bands and the preview it owns refer to the models and
        // the scene; models then go before documents, and documents before scenes, since each
        // refers to the next.
        window.reset();
        models.clear();
        documents.clear();
        scenes.clear();
    }

    // A band over a scene of its own, with automatic blocks at 0.4 ... 1.2 and 3.5 ... 5.8 s.
    TimelineView* addBand(QWidget* parent, QLayout* layout)
    {
        // Each band gets its own scene, document and model, so two bands in one test can export
        // independently.
        scenes.push_back(std::make_unique<scene::Scene3D>(folder));
        scene::Scene3D& scene = *scenes.back();
        scene.hideCursor();
        scene.scenes.set({test::block(0.4, 1.2), test::block(3.5, 5.8)});
        documents.push_back(std::make_unique<ui::EditorDocument>(scene));
        // The model's name comes from models.size() before the push: "export 0" for the first
        // band, "export 1" for the second.
        models.push_back(std::make_unique<TimelineViewModel>(QStringLiteral("export %1").arg(models.size()), folder,
                                                             *documents.back(), kSeconds));
        // The band is parented to the window, which owns and deletes it.
        auto* band = new TimelineView(*models.back(), recorded.services(), parent);
        band->setFixedSize(1020, 200);
        layout->addWidget(band);
        return band;
    }

    // The preview's picture at `time` once its pictures arrived.
    QImage previewAt(ui::MetalView* preview, double time)
    {
        // Waits for the first video texture, then pumps a fixed 400 ms so later pictures for this
        // time can arrive before the grab.
        preview->setCurrentTime(time);
        EXPECT_TRUE(test::pumpUntil([&] { return preview->coordinator().hasVideoTexture(); }));
        test::pumpUntil([] { return false; }, 400);
        // RGB32 matches the format the decoded movie frames are converted to, so shareAlike
        // compares like with like.
        return preview->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    struct Services {
        std::vector<fs::path> revealed;
        TimelineViewServices services()
        {
            TimelineViewServices s;
            s.exportButton = ui::ExportButtonServices::shared();
            // Reveals are recorded here rather than shown, so a test can check which movies a band
            // revealed.
            s.revealInFileBrowser = [this](const fs::path& p) { revealed.push_back(p); };
            return s;
        }
    };

    test::HeldStdout quiet;
    // The temporary directory, and the project folder inside it, is removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
    fs::path folder;
    Services recorded;
    std::vector<std::unique_ptr<scene::Scene3D>> scenes;
    std::vector<std::unique_ptr<ui::EditorDocument>> documents;
    std::vector<std::unique_ptr<TimelineViewModel>> models;
    std::unique_ptr<QWidget> window;
};

// Every value is a whole multiple of `step`.
bool multiplesOf(const std::vector<double>& values, double step)
{
    // A value counts as a multiple when v / step lies within 1e-9 of a whole number: with step
    // 0.25, 0.5 gives 2.0 and passes, while 0.2083 gives 0.833 and fails.
    return std::all_of(values.begin(), values.end(),
                       [&](double v) { return std::fabs(v / step - std::round(v / step)) < 1e-9; });
}

TEST_F(TimelineExport, TheMovieShowsTheEditsAsThePreviewDrawsThemAndEachBandFollowsItsOwnExport)
{
    window = test::showWindow({1020, 600});
    auto* column = new QVBoxLayout(window.get());
    TimelineView* band = addBand(window.get(), column);
    // The preview is created after the first band and before the second, so scenes.back() here is
    // the first band's scene, the same scene that scenes.front() later names.
    auto* preview = new ui::MetalView(*scenes.back(), window.get());
    TimelineView* other = addBand(window.get(), column);
    preview->setFixedSize(kWidth, kHeight);
    column->addWidget(preview);
    window->show();
    // Waits up to 20 s for the preview's first picture.
    ASSERT_TRUE(test::pumpUntil([&] { return preview->coordinator().hasVideoTexture(); }, 20000));
    scene::Scene3D& scene = *scenes.front();

    // The edits, just before the export: the first block off, the second
    // moved to 1.6 ... 5.0 s and zoomed to 3.
    scene.toggleZoomGroupDisabled(0);
    scene.setZoomGroupTimeRange(1, 1.6, 5.0);
    scene.setZoomGroupZoom(1, 3.0f);
    ExportLog mine, theirs;
    const fs::path movie = folder / "mine.mp4";
    // The two exports run at 10 and 12 frames a second, so their progress steps differ and a
    // report crossing between bands would show.
    band->render(mine.request(movie, 10));
    other->render(theirs.request(folder / "theirs.mp4", 12)); // another editor's export at the same time
    // The started callback is delivered only once events are pumped, never inside render().
    EXPECT_EQ(mine.started, 0) << "nothing before render() returned";
    ASSERT_TRUE(test::pumpUntil([&] { return mine.ended() && theirs.ended(); }, 180000));
    ASSERT_EQ(mine.failures, std::vector<QString>{});
    EXPECT_EQ(mine.started, 1);
    EXPECT_EQ(mine.finished, 1);
    EXPECT_EQ(theirs.finished, 1);
    // 60 frames at 10 per second report 0.25, 0.5, ...; 72 at 12 report 0.208, ...
    EXPECT_FALSE(mine.progress.empty());
    EXPECT_TRUE(std::is_sorted(mine.progress.begin(), mine.progress.end()));
    // A report from the other export, such as 15/72 ≈ 0.2083, divided by 0.25 gives 0.833, which
    // is not whole, so it fails this check.
    EXPECT_TRUE(multiplesOf(mine.progress, 15.0 / 60)) << "another export's progress reached this band";
    EXPECT_TRUE(multiplesOf(theirs.progress, 15.0 / 72));
    // Once the export has ended, the band's progress is back at zero.
    EXPECT_EQ(band->renderProgress(), 0.0);
    EXPECT_EQ(band->lastOutputURL(), movie);
    // Either export may end first, so the reveals are sorted before being compared.
    std::sort(recorded.revealed.begin(), recorded.revealed.end()); // whichever ended first
    EXPECT_EQ(recorded.revealed, (std::vector<fs::path>{movie, folder / "theirs.mp4"}));

    // Each decoded frame is 320 * 180 * 3 = 172,800 bytes of RGB888.
    const auto frames = test::decodeRgbFrames(movie, kWidth * kHeight * 3);
    ASSERT_GE(frames.size(), 60u);
    const auto frame = [&](int n) {
        // The QImage wraps the frame's bytes with a row stride of 960 bytes, and convertToFormat
        // makes a separate copy, so only the returned image outlives this expression.
        return QImage(reinterpret_cast<const uchar*>(frames[n].data()), kWidth, kHeight, kWidth * 3,
                      QImage::Format_RGB888)
            .convertToFormat(QImage::Format_RGB32);
    };
    // The disabled block zooms nothing: as before any block.
    EXPECT_GE(shareAlike(frame(8), frame(1), 12), 0.99);
    // Inside the moved block, outside where it was: zoomed 3 times around the middle.
    ASSERT_TRUE(test::pumpUntil([&] { return !scene.isCameraMoveUpdatePending(); }));
    const QImage drawn = previewAt(preview, 3.6);
    EXPECT_GE(shareAlike(frame(36), drawn, 12), 0.99);
    const double k = 1.0 / (scene.scale.get() * 3); // recording pixels per picture pixel
    for (const int dx : {-100, -40, 60, 110}) {
        // Picture column kWidth/2 + dx samples the recording at the pixel centre (dx + 0.5) * k
        // away from the middle, and the generated movie's red is 255 * X / W, which gives the
        // expected value.
        const double sx = kWidth / 2.0 + (dx + 0.5) * k;
        EXPECT_NEAR(qRed(frame(36).pixel(kWidth / 2 + dx, kHeight / 2)), 255 * sx / kWidth, 8) << dx;
    }
}

TEST_F(TimelineExport, AFailedExportFreesTheBandRevealsNothingAndLeavesNoFile)
{
    window = test::showWindow({1020, 200});
    auto* column = new QVBoxLayout(window.get());
    TimelineView* band = addBand(window.get(), column);
    window->show();

    // The folder chosen in the dialog is gone when the export starts.
    ExportLog gone;
    // The "removed" folder is never created, so the destination's parent is missing from the
    // start.
    const fs::path missing = folder / "removed" / "movie.mp4";
    band->render(gone.request(missing, 10));
    ASSERT_TRUE(test::pumpUntil([&] { return gone.ended(); }, 60000));
    ASSERT_EQ(gone.failures.size(), 1u);
    EXPECT_FALSE(gone.failures[0].isEmpty());
    EXPECT_EQ(gone.finished, 0);
    // The failed export must not create the missing folder.
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    // A full disk: a tiny file system that takes the start of the movie only.
    const fs::path small = folder / "small";
    // mount yields nothing without the needed rights; the full-disk case is then skipped, except
    // in CI, where it counts as a failure.
    if (const auto disk = test::SmallFileSystem::mount(small, "96k")) {
        ExportLog full;
        band->render(full.request(small / "full.mp4", 10));
        ASSERT_TRUE(test::pumpUntil([&] { return full.ended(); }, 120000));
        ASSERT_EQ(full.failures.size(), 1u);
        EXPECT_EQ(full.finished, 0);
        EXPECT_TRUE(fs::is_empty(small)) << "nothing left at the target, no temporary file beside it";
    } else if (test::inCi()) {
        ADD_FAILURE() << "mount -t tmpfs (root) is needed for the full-disk case";
    }
    // Neither failure reveals anything, and the band's progress is back at zero.
    EXPECT_TRUE(recorded.revealed.empty());
    EXPECT_EQ(band->renderProgress(), 0.0);
}

TEST(TimelineExportQuit, QuittingDuringAnExportEndsItAsFailedAndLeavesNoFile)
{
    DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)");
    QTemporaryDir dir;
    const fs::path folder = test::makeProjectFolder(dir.path(), QStringLiteral("quit during export"));
    // A 20 s source at 30 frames a second, 600 frames in all, for the probe process to export.
    ASSERT_EQ(test::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=640x360:r=30:d=20 -c:v libx264 "
                        "-preset ultrafast -pix_fmt yuv420p " +
                        test::quoted(folder / "recorded_output.mp4")),
              0);
    std::ofstream(folder / "recorded_output_mouse.json") << "[]";
    std::ofstream(folder / "recorded_output_keyboard.json") << "[]";
    const fs::path target = folder / "out";
    // The target folder is created empty, so the check at the end sees any movie or temporary file
    // left in it.
    fs::create_directories(target);

    QProcess probe;
    // Only standard error is read; the probe's status lines are searched for there.
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(QStringLiteral(DZ_EXPORT_QUIT_PROBE),
                {QString::fromStdString(folder.string()), QString::fromStdString((target / "movie.mp4").string())});
    ASSERT_TRUE(probe.waitForStarted());
    QByteArray said;
    QElapsedTimer sinceQuit;
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            // Stderr is read on every pump, and the timer starts at the first "probe: started"
            // line; the wait ends when the process has exited, or after 120 s.
            said += probe.readAllStandardError();
            if (!sinceQuit.isValid() && said.contains("probe: started"))
                sinceQuit.start();
            return probe.state() == QProcess::NotRunning;
        },
        120000))
        << said.toStdString();
    // Picks up whatever the probe wrote between the last pump and its exit.
    said += probe.readAllStandardError();
    ASSERT_TRUE(sinceQuit.isValid()) << said.toStdString();
    EXPECT_LT(sinceQuit.elapsed(), 5000) << "the quit waited for the export's end only";
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_TRUE(said.contains("probe: failed: ")) << said.toStdString();
    EXPECT_FALSE(said.contains("probe: finished"));
    // If "probe: exited" never appears, indexOf returns -1 and this comparison fails as well.
    EXPECT_LT(said.indexOf("probe: failed: "), said.indexOf("probe: exited")) << "ended before the process went";
    EXPECT_TRUE(fs::is_empty(target)) << "no movie and no temporary file beside it";
}

// A file manager on the session bus that notes what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Every URI passed to ShowItems, in the order received.
    QStringList shown;

public slots:
    // The second argument is ignored; only the URIs are recorded.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

TEST(TimelineReveal, AskTheFileManagerElseOpenTheFolder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    DZ_REQUIRE_RIG(bus.isConnected(), "a session bus (scripts/test starts one)");
    // The space and the '#' in the path must be percent-encoded in the file URI sent to the
    // manager.
    const fs::path movie = "/tmp/some folder/movie #1.mp4";
    std::vector<fs::path> opened;
    const auto openFolder = [&](const fs::path& f) { opened.push_back(f); };

    // No file manager: the folder opens.
    revealInFileBrowser(movie, openFolder);
    ASSERT_TRUE(test::pumpUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<fs::path>{"/tmp/some folder"});

    FakeFileManager manager;
    // Both the object path and the service name are needed before a call to FileManager1 reaches
    // this object.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    opened.clear();
    revealInFileBrowser(movie, openFolder);
    ASSERT_TRUE(test::pumpUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QStringLiteral("file:///tmp/some%20folder/movie%20%231.mp4")});
    // Pumps a further 200 ms so that a late call to the fallback would show in `opened`.
    test::pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(opened.empty());
    // Unregistering leaves the session bus without a file manager, as it was before this test.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

} // namespace

#include "TimelineExportTest.moc"
