// Exports of generated projects through the export renderer, the mix and the
// encoder, checked with ffprobe and by decoding the movie.
#include "ExportFixture.h"
#include "RenderFixture.h"

#include "RecordedMovie.h"
#include "render/Renderer.h"

#include <QDir>
#include <QImage>

#include <fmt/format.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace {

using namespace daderuz;
using test::ExportProject;
using test::ExportRun;
namespace fs = std::filesystem;

nlohmann::json streamOf(const nlohmann::json& probe, const std::string& type)
{
    for (const auto& s : probe["streams"])
        if (s["codec_type"] == type)
            return s;
    return nlohmann::json();
}

int streamCount(const nlohmann::json& probe, const std::string& type)
{
    int n = 0;
    for (const auto& s : probe["streams"])
        n += s["codec_type"] == type;
    return n;
}

// Frame `index` of `movie` as RGB.
QImage decodedFrame(const fs::path& movie, int index)
{
    const fs::path png = movie.string() + ".png";
    EXPECT_EQ(test::run("ffmpeg -nostdin -v error -y -i " + test::quoted(movie) + " -vf 'select=eq(n\\," +
                        std::to_string(index) + ")' -frames:v 1 " + test::quoted(png)),
              0);
    QImage image(QString::fromStdString(png.string()));
    fs::remove(png);
    return image.convertToFormat(QImage::Format_RGB888);
}

bool decodesCleanly(const fs::path& movie)
{
    std::string out;
    return test::run("ffmpeg -nostdin -v error -i " + test::quoted(movie) + " -f null - 2>&1", &out) == 0 && out.empty();
}

std::set<std::string> screenCapturesIn(const QString& folder)
{
    std::set<std::string> names;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("screen_capture_*")}, QDir::Files))
        names.insert(name.toStdString());
    return names;
}

class ExportRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int rc = test::run("ffmpeg -version >/dev/null 2>&1");
        DZ_REQUIRE_RIG(rc == 0, "the ffmpeg command-line tool");
    }
};

// A 2 s 1280x720 60 fps project with camera, microphone and system sound,
// exported at 720p / 30 fps: the movie's format, its frames, its sound, its
// notifications.
TEST_F(ExportRendererTest, FinishedMovieHasTheExportFormatAndAnnouncesItsOwnProgressAndEnd)
{
    auto p = ExportProject::make("format");
    p.screen("testsrc2=s=1280x720:r=60", 2);
    p.camera("testsrc=s=320x180:r=30", 2);
    p.sound("recorded_output_mic.m4a", "0.2*sin(2*PI*1000*t)", 2);
    p.sound("recorded_output_system.m4a", "0.2*sin(2*PI*660*t)", 2);
    const fs::path out = p.folder / "movie.m4v";

    ExportRun run;
    test::ExportObserver observer(run);
    auto renderer = test::startExport(run, test::exportCopy(p.folder), {1280, 720}, 30, out);
    ASSERT_TRUE(renderer);
    renderer.reset(); // the export keeps itself alive
    test::pumpUntilEnded({&run});

    ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();
    EXPECT_TRUE(run.callbackCalled);
    EXPECT_EQ(run.completeIdentifier, run.identifier);
    EXPECT_EQ(run.completeError, "");
    EXPECT_EQ(run.progressPosts, 4); // after frames 15, 30, 45 and 60
    EXPECT_NEAR(run.lastProgress, 1.0, 0.02);

    const auto info = test::probe(out, "-show_streams -show_format -count_frames");
    const auto video = streamOf(info, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["width"], 1280);
    EXPECT_EQ(video["height"], 720);
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    EXPECT_NEAR(test::number(video["nb_read_frames"]), 60, 1);
    EXPECT_EQ(video["color_space"], "bt709");
    EXPECT_EQ(video["color_range"], "tv");
    EXPECT_EQ(streamCount(info, "audio"), 1);
    const auto audio = streamOf(info, "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(test::number(audio["sample_rate"]), 44100);
    EXPECT_EQ(audio["channels"], 2);
    EXPECT_LE(test::number(audio["duration"]), test::number(video["duration"]) + 1e-3);
    EXPECT_EQ(info["format"]["tags"]["major_brand"], "M4V ");
    EXPECT_TRUE(decodesCleanly(out));
    // Nothing but the movie is left beside it.
    for (const auto& entry : fs::directory_iterator(p.folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// Frame 0 of a colour-background project without activity: background,
// screen video and the camera circle where the scene puts them. Without
// sound files the movie has no audio stream.
TEST_F(ExportRendererTest, FirstFrameShowsBackgroundScreenAndCameraCircle)
{
    auto p = ExportProject::make("pixels");
    p.screen("color=c=0x3070C0:s=1920x1080:r=60", 1);
    p.camera("color=c=0x20E020:s=640x360:r=30", 1);
    const fs::path out = p.folder / "movie.m4v";
    ExportRun run;
    auto renderer = test::startExport(run, test::exportCopy(p.folder, [](project::SceneConfig& c) {
                                          c.backgroundType = project::BackgroundType::color;
                                          c.solidColorName = "#FFD966";
                                          c.scale = 0.8;
                                          c.cornerRadius = 10;
                                          c.showCameraVideo = true;
                                          c.cameraPosition = "bottomLeft";
                                      }),
                                      {1920, 1080}, 30, out);
    renderer.reset();
    test::pumpUntilEnded({&run});
    ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();

    const auto info = test::probe(out);
    EXPECT_EQ(streamCount(info, "audio"), 0);
    const QImage source = decodedFrame(p.folder / "recorded_output.mp4", 0);
    const QImage frame = decodedFrame(out, 0);
    ASSERT_EQ(frame.size(), QSize(1920, 1080));
    if (const char* keep = std::getenv("DADERUZ_KEEP_TEST_OUTPUT"); keep && *keep)
        frame.save(QString::fromStdString((fs::path(keep) / "export-frame0.png").string()));
    const auto near = [](QColor c, int r, int g, int b) {
        return std::abs(c.red() - r) <= 6 && std::abs(c.green() - g) <= 6 && std::abs(c.blue() - b) <= 6;
    };
    const QColor corner = frame.pixelColor(8, 8);
    EXPECT_TRUE(near(corner, 255, 217, 102)) << corner.name().toStdString();
    const QColor centre = frame.pixelColor(960, 540);
    const QColor expected = source.pixelColor(960, 540);
    EXPECT_TRUE(near(centre, expected.red(), expected.green(), expected.blue()))
        << centre.name().toStdString() << " vs " << expected.name().toStdString();

    // The camera circle: its green extent along its middle row and column.
    const auto isCamera = [&](int x, int y) {
        const QColor c = frame.pixelColor(x, y);
        return c.green() > 150 && c.red() < 120 && c.blue() < 120;
    };
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 0; x < 960; ++x)
        if (isCamera(x, 880)) {
            if (left < 0)
                left = x;
            right = x;
        }
    for (int y = 540; y < 1080; ++y)
        if (isCamera(200, y)) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    ASSERT_GE(left, 0) << "no camera overlay on row 880";
    EXPECT_NEAR((left + right + 1) / 2.0, 199.8, 2.5);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 880.2, 2.5);
    EXPECT_NEAR((right - left + 1) / 2.0, 146, 3);
    EXPECT_NEAR((bottom - top + 1) / 2.0, 146, 3);
}

// A missing screen movie: the failure is announced, no file is made and a
// movie already at the target stays as it was.
TEST_F(ExportRendererTest, MissingScreenMovieFailsAndLeavesTheTargetUntouched)
{
    auto p = ExportProject::make("missing");
    p.screen("testsrc2=s=320x240:r=30", 1);
    auto copy = test::exportCopy(p.folder);
    fs::remove(p.folder / "recorded_output.mp4");
    const fs::path out = p.folder / "movie.m4v";
    test::writeText(out, "the earlier movie");

    ExportRun run;
    test::ExportObserver observer(run);
    auto renderer = test::startExport(run, std::move(copy), {320, 240}, 30, out);
    renderer.reset();
    test::pumpUntilEnded({&run});

    ASSERT_FALSE(run.result.has_value());
    EXPECT_FALSE(run.callbackCalled);
    EXPECT_EQ(run.completeIdentifier, run.identifier);
    EXPECT_NE(run.completeError, "");
    EXPECT_EQ(test::readText(out), "the earlier movie");
    for (const auto& entry : fs::directory_iterator(p.folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
    EXPECT_NE(test::logText(p.folder / "log").find("Error: Input video file does not exist at path: " +
                                                    (p.folder / "recorded_output.mp4").string()),
              std::string::npos);
}

// A valid file name of 244 bytes: the movie's temporary beside it gets a
// name within the file system's limit too, and the export succeeds.
TEST_F(ExportRendererTest, AMovieWithAVeryLongFileNameIsWrittenUnderThatName)
{
    auto p = ExportProject::make("longname");
    p.screen("testsrc2=s=320x240:r=30", 1);
    const fs::path out = p.folder / (std::string(240, 'm') + ".m4v");

    ExportRun run;
    test::ExportObserver observer(run);
    auto renderer = test::startExport(run, test::exportCopy(p.folder), {320, 240}, 30, out);
    ASSERT_TRUE(renderer);
    renderer.reset();
    test::pumpUntilEnded({&run});

    ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();
    EXPECT_TRUE(decodesCleanly(out));
    for (const auto& entry : fs::directory_iterator(p.folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// An all-black first picture: ten tests with a pause after each, then the
// encoder starts without the callback and the movie is made; the debug
// pictures go into a private folder that is gone afterwards, none into the
// shared temporary folder. Both sound tracks muted: no audio stream.
TEST_F(ExportRendererTest, BlackFirstPictureIsTestedTenTimesAndStillExported)
{
    auto p = ExportProject::make("black");
    p.screen("color=c=black:s=320x240:r=30", 1);
    p.sound("recorded_output_mic.m4a", "0.2*sin(2*PI*1000*t)", 1);
    p.sound("recorded_output_system.m4a", "0.2*sin(2*PI*660*t)", 1);
    const fs::path out = p.folder / "movie.m4v";
    const auto sharedBefore = screenCapturesIn(QDir::tempPath());

    ExportRun run;
    std::atomic<int> pauses{0};
    std::string privateFolder;
    mode_t privateMode = 0;
    render::ExportRendererOptions options;
    options.debugPictures = true;
    // Set once the export has started, which the check's thread may already
    // be pausing in: the folder is read at the first pause that sees it.
    std::atomic<render::Renderer*> raw{nullptr};
    options.sleep = [&](double seconds) {
        EXPECT_EQ(seconds, 0.5);
        ++pauses;
        if (render::Renderer* started = raw.load(); started && privateFolder.empty()) {
            if (auto folder = started->debugFolder()) {
                privateFolder = folder->string();
                struct stat st {};
                if (::stat(folder->c_str(), &st) == 0)
                    privateMode = st.st_mode & 0777;
            }
        }
        return true;
    };
    auto renderer = test::startExport(run, test::exportCopy(p.folder, [](project::SceneConfig& c) {
                                          c.backgroundType = project::BackgroundType::color;
                                          c.solidColorName = "#000000";
                                          c.isMicrophoneMuted = true; // both muted: no audio stream
                                          c.isSystemAudioMuted = true;
                                      }),
                                      {320, 240}, 30, out, options);
    ASSERT_TRUE(renderer);
    raw = renderer.get();
    test::pumpUntilEnded({&run});
    raw = nullptr;

    EXPECT_EQ(pauses.load(), 10);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();
    EXPECT_FALSE(run.callbackCalled);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(streamCount(test::probe(out), "audio"), 0);
    EXPECT_FALSE(privateFolder.empty());
    EXPECT_EQ(privateMode, 0700u);
    EXPECT_FALSE(fs::exists(privateFolder));
    EXPECT_EQ(screenCapturesIn(QDir::tempPath()), sharedBefore);
}

// The check interrupted: the export fails, the encoder never starts, no file.
TEST_F(ExportRendererTest, InterruptedBlackCheckFailsWithoutAMovie)
{
    auto p = ExportProject::make("interrupted");
    p.screen("color=c=black:s=320x240:r=30", 1);
    const fs::path out = p.folder / "movie.m4v";
    ExportRun run;
    render::ExportRendererOptions options;
    options.sleep = [](double) { return false; };
    auto renderer = test::startExport(run, test::exportCopy(p.folder, [](project::SceneConfig& c) {
                                          c.backgroundType = project::BackgroundType::color;
                                          c.solidColorName = "#000000";
                                      }),
                                      {320, 240}, 30, out, options);
    renderer.reset();
    test::pumpUntilEnded({&run});
    ASSERT_FALSE(run.result.has_value());
    EXPECT_FALSE(run.callbackCalled);
    EXPECT_FALSE(fs::exists(out));
}

// Two exports at once each end with their own complete movie.
TEST_F(ExportRendererTest, TwoExportsAtOnceEachFinishTheirOwnMovie)
{
    auto a = ExportProject::make("two-a");
    a.screen("testsrc2=s=640x360:r=30", 1);
    auto b = ExportProject::make("two-b");
    b.screen("testsrc=s=480x360:r=30", 2);
    ExportRun runA, runB;
    test::ExportObserver observerA(runA), observerB(runB);
    auto ra = test::startExport(runA, test::exportCopy(a.folder), {640, 360}, 30, a.folder / "a.m4v");
    auto rb = test::startExport(runB, test::exportCopy(b.folder), {480, 360}, 30, b.folder / "b.m4v");
    ra.reset();
    rb.reset();
    test::pumpUntilEnded({&runA, &runB});
    ASSERT_TRUE(runA.result.has_value()) << runA.result.error().describe();
    ASSERT_TRUE(runB.result.has_value()) << runB.result.error().describe();
    EXPECT_NE(runA.identifier, runB.identifier);
    EXPECT_EQ(runA.completeIdentifier, runA.identifier);
    EXPECT_EQ(runB.completeIdentifier, runB.identifier);
    const auto ia = test::probe(a.folder / "a.m4v", "-show_streams -count_frames");
    const auto ib = test::probe(b.folder / "b.m4v", "-show_streams -count_frames");
    EXPECT_NEAR(test::number(streamOf(ia, "video")["nb_read_frames"]), 30, 1);
    EXPECT_NEAR(test::number(streamOf(ib, "video")["nb_read_frames"]), 60, 1);
    EXPECT_TRUE(decodesCleanly(a.folder / "a.m4v"));
    EXPECT_TRUE(decodesCleanly(b.folder / "b.m4v"));
}

} // namespace

namespace {

// The centre pixel of every picture of `movie`, as RGB (none repeated or left
// out for a constant rate).
std::vector<std::array<int, 3>> centres(const fs::path& movie, int width, int height)
{
    const fs::path raw = movie.string() + ".rgb";
    EXPECT_EQ(daderuz::test::run("ffmpeg -nostdin -v error -y -i " + daderuz::test::quoted(movie) +
                                 " -fps_mode passthrough -vf crop=2:2:" + std::to_string(width / 2 - 1) + ":" +
                                 std::to_string(height / 2 - 1) +
                                 ",scale=1:1 -f rawvideo -pix_fmt rgb24 " + daderuz::test::quoted(raw)),
              0);
    const std::string bytes = daderuz::test::fileBytes(raw);
    fs::remove(raw);
    std::vector<std::array<int, 3>> out;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back({uint8_t(bytes[i]), uint8_t(bytes[i + 1]), uint8_t(bytes[i + 2])});
    return out;
}

// Runs the calling thread (and so the threads an export started on it makes)
// on the first `count` of the cores it may use, until destroyed.
class CoresLimit {
public:
    explicit CoresLimit(int count)
    {
        ::sched_getaffinity(0, sizeof m_all, &m_all);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < count; ++cpu)
            if (CPU_ISSET(cpu, &m_all)) {
                CPU_SET(cpu, &some);
                ++n;
            }
        ::sched_setaffinity(0, sizeof some, &some);
    }
    ~CoresLimit() { ::sched_setaffinity(0, sizeof m_all, &m_all); }
    CoresLimit(const CoresLimit&) = delete;
    CoresLimit& operator=(const CoresLimit&) = delete;

private:
    cpu_set_t m_all;
};

// Every exported frame n shows the screen picture of time n ÷ fps (the last
// one at or before it), in order, also with the stages running side by side:
// a 60 fps movie whose colour turns with every picture, exported at 30 fps,
// shows its pictures 0, 2, 4 ..., and the last picture once more at the end.
// A screen that changes twice a second (a still screen between pictures,
// whose frames the export does not draw again but repeats) shows picture
// n ÷ 15 in frame n. A movie the recorder wrote, its pictures at their
// stamps between the frames' ticks, shows in frame n the last picture
// stamped at or before n ÷ 30 s. On two cores a picture is read back as soon
// as it is drawn; with more, while the next one is drawn: both keep the
// order.
TEST_F(ExportRendererTest, EachFrameShowsThePictureOfItsTime)
{
    struct Case {
        const char* name;
        int sourceFps; // 0: written by the recorder's movie writer
        const char* hue; // degrees a second
        std::size_t sourcePictures;
    };
    for (const int cores : {2, 8}) {
        for (const Case c : {Case{"frames", 60, "720", 60}, Case{"still-between", 2, "150", 2},
                             Case{"recorded", 0, "", 60}}) {
            SCOPED_TRACE(fmt::format("{}, at most {} cores", c.name, cores));
            const CoresLimit limit(cores);
            auto p = ExportProject::make(fmt::format("{}-{}", c.name, cores));
            std::vector<double> pictureTimes;
            if (c.sourceFps > 0) {
                p.screen(fmt::format("color=c=red:s=320x240:r={},hue=h=t*{}", c.sourceFps, c.hue), 1);
                for (std::size_t k = 0; k < c.sourcePictures; ++k)
                    pictureTimes.push_back(static_cast<double>(k) / c.sourceFps);
            } else {
                // Each picture a flat colour of its own.
                const auto stamps = test::offGridStamps(test::kRecordedNs);
                ASSERT_TRUE(test::writeRecordedMovie(
                    p.folder / "recorded_output.mp4", 320, 240, stamps, test::kRecordedNs,
                    [](std::size_t k, std::vector<uint8_t>& pixels) {
                        for (std::size_t i = 0; i < pixels.size(); i += 4) {
                            pixels[i] = static_cast<uint8_t>(30 + (k * 53) % 200);
                            pixels[i + 1] = static_cast<uint8_t>(30 + (k * 91) % 200);
                            pixels[i + 2] = static_cast<uint8_t>(30 + (k * 37) % 200);
                        }
                    }));
                for (const int64_t ns : stamps)
                    pictureTimes.push_back(static_cast<double>(ns) / test::kRecordedNs);
            }
            const fs::path out = p.folder / "movie.m4v";
            ExportRun run;
            auto renderer = test::startExport(run, test::exportCopy(p.folder), {320, 240}, 30, out);
            renderer.reset();
            test::pumpUntilEnded({&run});
            ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();

            const auto source = centres(p.folder / "recorded_output.mp4", 320, 240);
            const auto exported = centres(out, 320, 240);
            ASSERT_EQ(source.size(), c.sourcePictures);
            ASSERT_EQ(pictureTimes.size(), c.sourcePictures);
            ASSERT_EQ(exported.size(), 31u); // 30 frames, then the last picture handed over again
            for (std::size_t n = 0; n < exported.size(); ++n) {
                // The picture standing at n ÷ 30 s (the last frame repeats frame 29).
                const double t = static_cast<double>(std::min<std::size_t>(n, 29)) / 30;
                const auto after = std::upper_bound(pictureTimes.begin(), pictureTimes.end(), t + 1e-6);
                const auto picture = static_cast<std::size_t>(after - pictureTimes.begin()) - 1;
                const auto& expected = source[picture];
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(exported[n][k], expected[k], 12) << "frame " << n << " channel " << k << ", picture "
                                                                 << picture;
            }
        }
    }
}

} // namespace

namespace {

// A 3456x2234 recording exported at 1080p, 720p and its own size.
TEST_F(ExportRendererTest, MovieSizeKeepsTheRecordingsAspectRatioWithEvenSides)
{
    auto p = ExportProject::make("sizes");
    p.screen("testsrc2=s=3456x2234:r=10", 0.2);
    struct Case {
        render::Renderer::Size requested;
        int width, height;
    } cases[] = {{{1920, 1080}, 1670, 1080}, {{1280, 720}, 1112, 720}, {{0, 0}, 3456, 2234}};
    for (const Case& c : cases) {
        const fs::path out = p.folder / ("movie-" + std::to_string(c.height) + ".m4v");
        ExportRun run;
        auto renderer = test::startExport(run, test::exportCopy(p.folder), c.requested, 10, out);
        renderer.reset();
        test::pumpUntilEnded({&run});
        ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();
        const auto video = streamOf(test::probe(out), "video");
        EXPECT_EQ(video["width"], c.width);
        EXPECT_EQ(video["height"], c.height);
    }
}

} // namespace

namespace {

// A 6 s recording whose only click is at the centre at 3.0 s: the exported
// frame at 3.0 s is zoomed so far that the screen video fills it; the frame
// at 0.5 s shows the background around the video.
TEST_F(ExportRendererTest, TheFrameAtAClickIsZoomed)
{
    auto p = ExportProject::make("zoom");
    p.screen("color=c=red:s=320x180:r=10", 6);
    test::writeText(p.folder / "recorded_output_mouse.json", test::oneClickMouseEvents(160, 90, 6));
    const fs::path out = p.folder / "movie.m4v";
    ExportRun run;
    auto copy = test::exportCopy(p.folder, [](project::SceneConfig& c) { c.isCursorHidden = true; }, true);
    ASSERT_EQ(copy->scenes.get().size(), 1u);
    auto renderer = test::startExport(run, std::move(copy), {320, 180}, 10, out);
    renderer.reset();
    test::pumpUntilEnded({&run});
    ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();

    const auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    const QImage zoomed = decodedFrame(out, 30);
    ASSERT_EQ(zoomed.size(), QSize(320, 180));
    int notRed = 0;
    for (int y = 1; y < 179; y += 2)
        for (int x = 1; x < 319; x += 2)
            notRed += !isRed(zoomed.pixelColor(x, y));
    EXPECT_EQ(notRed, 0) << "fully zoomed: every pixel is video";
    const QImage still = decodedFrame(out, 5);
    EXPECT_TRUE(isRed(still.pixelColor(160, 90)));
    for (auto [x, y] : {std::pair{4, 90}, {315, 90}, {160, 3}, {160, 176}})
        EXPECT_FALSE(isRed(still.pixelColor(x, y))) << x << "," << y;
}

} // namespace

namespace {

// The black test samples 100 random places; more than 80 dark ones make a
// black picture (exactly 80 do not).
TEST_F(ExportRendererTest, BlackTestCountsDarkSamples)
{
    auto p = ExportProject::make("black-test");
    p.screen("testsrc2=s=320x240:r=30", 0.2);
    for (int darkColumns : {80, 81, 0, 100}) {
        // Column x of a 100x1 picture is dark for x < darkColumns.
        QImage image(100, 1, QImage::Format_RGBA8888);
        for (int x = 0; x < 100; ++x)
            image.setPixelColor(x, 0, x < darkColumns ? QColor(20, 20, 20) : QColor(200, 200, 200));
        int call = 0;
        render::ExportRendererOptions options;
        options.random = [&call](int bound) { return bound == 1 ? 0 : (call++ % 100); };
        const auto settings = render::ExportSettings::make(p.folder / "movie.m4v", {320, 240}, {320, 240}, 30, 0.7);
        auto made = render::Renderer::create(test::exportCopy(p.folder), settings.value(), options);
        ASSERT_TRUE(made.has_value()) << made.error().describe();
        EXPECT_EQ((*made)->isBlackScreen(image, render::Renderer::kBlackThreshold), darkColumns > 80) << darkColumns;
    }
}

} // namespace

namespace {

// The command-line export: a project folder exported, its result printed; a
// failed export exits non-zero and leaves no movie.
TEST_F(ExportRendererTest, CommandLineExportReportsItsResult)
{
    const fs::path tool = DADERUZ_BENCH_EXPORT;
    if (!fs::exists(tool))
        GTEST_SKIP() << "the benchmarks are not built";
    auto p = ExportProject::make("command-line");
    p.screen("testsrc2=s=640x360:r=30", 1);
    const fs::path out = p.folder / "movie.m4v";
    std::string printed;
    EXPECT_EQ(test::run(test::quoted(tool) + " --project " + test::quoted(p.folder) + " --height 360 --out " +
                            test::quoted(out) + " 2>/dev/null",
                        &printed),
              0);
    EXPECT_NE(printed.find("result finished"), std::string::npos) << printed;
    EXPECT_NE(printed.find("size 640x360"), std::string::npos) << printed;
    EXPECT_TRUE(fs::exists(out));

    fs::remove(p.folder / "recorded_output.mp4");
    fs::remove(out);
    EXPECT_NE(test::run(test::quoted(tool) + " --project " + test::quoted(p.folder) + " --out " + test::quoted(out) +
                            " 2>/dev/null",
                        &printed),
              0);
    EXPECT_NE(printed.find("result failed"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(out));

    // A setting that makes no movie is refused with its reason before anything is read or written.
    p.screen("testsrc2=s=640x360:r=30", 1);
    std::string refused;
    EXPECT_NE(test::run(test::quoted(tool) + " --project " + test::quoted(p.folder) + " --fps 1000 --out " +
                            test::quoted(out) + " 2>&1",
                        &refused),
              0);
    EXPECT_NE(refused.find("The export frame rate 1000.0 is not within 0 to 240"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("result"), std::string::npos) << refused;
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
