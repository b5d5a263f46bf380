// The movie and audio writers against real encoders and real files, checked
// with ffprobe/ffmpeg.
#include "platform/MediaWriter.h"

#include "support/MediaCheck.h"
#include "support/TestEnv.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace daderuz::platform {
namespace {

namespace fs = std::filesystem;
using base::MediaTime;
using test::fileBytes;
using test::number;
using test::probe;
using test::quoted;
using test::run;

constexpr int64_t kNs = 1'000'000'000;

MediaTime ns(int64_t value) { return MediaTime::make(value, kNs); }

// What ffmpeg says reading the whole movie (nothing when it reads cleanly).
std::string ffmpegComplaints(const fs::path& movie)
{
    std::string errors;
    const int rc = run("ffmpeg -v error -i " + quoted(movie) + " -f null - 2>&1", &errors);
    return rc == 0 ? errors : errors + " (exit " + std::to_string(rc) + ")";
}

// The frame rate ffmpeg's tools take the movie for: ffprobe's r_frame_rate,
// and the rate the ffmpeg command puts the pictures at (the "fr:" its filter
// graph's input says), as "ffprobe's / ffmpeg's".
std::string guessedRates(const fs::path& movie)
{
    const auto stream = probe(movie, "-select_streams v -show_entries stream=r_frame_rate")["streams"][0];
    std::string log;
    run("ffmpeg -v verbose -i " + quoted(movie) + " -frames:v 1 -f null - 2>&1", &log);
    const auto at = log.find(" fr:");
    const std::string command = at == std::string::npos ? "?" : log.substr(at + 4, log.find(' ', at + 4) - at - 4);
    return stream["r_frame_rate"].get<std::string>() + " / " + command;
}

// Tightly packed B,G,R,X pixels as a sample that keeps them alive.
VideoSample sampleOf(const std::shared_ptr<std::vector<uint8_t>>& pixels, int width, int height, MediaTime pts)
{
    VideoSample s;
    s.width = width;
    s.height = height;
    s.bytesPerRow = width * 4;
    s.data = pixels->data();
    s.presentationTime = pts;
    s.owner = pixels;
    return s;
}

// A B,G,R,X picture: a uniform colour with a white square whose place moves
// with `step`.
VideoSample picture(int width, int height, int step, MediaTime pts, uint8_t b = 40, uint8_t g = 90, uint8_t r = 160)
{
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels->size(); i += 4) {
        (*pixels)[i] = b;
        (*pixels)[i + 1] = g;
        (*pixels)[i + 2] = r;
        (*pixels)[i + 3] = 0;
    }
    const int side = std::min(width, height) / 4;
    const int x0 = (step * 7) % std::max(1, width - side);
    for (int y = 0; y < side; ++y)
        std::memset(pixels->data() + (static_cast<size_t>(y + height / 3) * width + x0) * 4, 255,
                    static_cast<size_t>(side) * 4);
    return sampleOf(pixels, width, height, pts);
}

VideoWriterSettings movieSettings(int width, int height, int fps = 30)
{
    VideoWriterSettings s;
    s.width = width;
    s.height = height;
    s.expectedFrameRate = fps;
    s.averageBitRate = screenBitRate(VideoCodec::h264, 1.0, fps, width, height);
    s.overflow = base::OverflowPolicy::block; // tests want every picture
    return s;
}

base::VoidResult finish(MediaWriter& writer)
{
    std::promise<base::VoidResult> done;
    writer.finishWriting([&](const base::VoidResult& outcome) { done.set_value(outcome); });
    return done.get_future().get();
}

class MediaWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::path(test::freshHome().toStdString()) /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir);
    }

    // A movie writer in the test's folder, writing, its session started at `start`.
    std::unique_ptr<MediaWriter> startedMovie(const std::string& name, const VideoWriterSettings& settings,
                                              MediaTime start = ns(0))
    {
        auto made = MediaWriter::makeMovieWriter(m_dir / name, settings);
        EXPECT_TRUE(made) << made.error().describe();
        if (!made)
            return nullptr;
        EXPECT_TRUE((*made)->startWriting());
        EXPECT_TRUE((*made)->startSession(start));
        return std::move(*made);
    }

    fs::path m_dir;
};

TEST(ScreenWriterRules, CodecFollowsOnlyTheExactH265Setting)
{
    EXPECT_EQ(videoCodecForEncoderSetting("h265"), VideoCodec::hevc);
    for (const char* other : {"h264", "H265", "hevc", "", "h265 "})
        EXPECT_EQ(videoCodecForEncoderSetting(other), VideoCodec::h264) << other;
}

TEST(ScreenWriterRules, BitRateFollowsSizeRateQualityAndCodec)
{
    struct Case {
        VideoCodec codec;
        double quality;
        int fps, width, height;
        double expected;
    } cases[] = {
        {VideoCodec::h264, 1.0, 60, 1920, 1080, 111'974'400.0},
        {VideoCodec::h264, 0.3, 60, 1920, 1080, 111'974'400.0}, // below 1 counts as 1
        {VideoCodec::h264, 2.0, 60, 1920, 1080, 223'948'800.0},
        {VideoCodec::hevc, 1.0, 60, 1920, 1080, 62'208'000.0},
        {VideoCodec::h264, 1.0, 60, 3840, 2160, 447'897'600.0},
        {VideoCodec::h264, 1.0, 30, 1280, 720, 24'883'200.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(screenBitRate(c.codec, c.quality, c.fps, c.width, c.height), c.expected)
            << c.width << "x" << c.height << " q" << c.quality;
}

TEST_F(MediaWriterTest, MovieIsRegularH264WithTheRequestedRateAndBitRate)
{
    const fs::path file = m_dir / "recorded_output.mp4";
    auto settings = movieSettings(320, 240, 60);
    auto made = MediaWriter::makeMovieWriter(file, settings);
    ASSERT_TRUE(made) << made.error().describe();
    MediaWriter& writer = **made;
    ASSERT_TRUE(writer.startWriting());
    const int64_t t0 = 5 * kNs;
    ASSERT_TRUE(writer.startSession(ns(t0)));
    for (int i = 0; i < 90; ++i) {
        auto appended = writer.appendVideo(picture(320, 240, i, ns(t0 + i * kNs / 60)));
        ASSERT_TRUE(appended) << appended.error().describe();
        EXPECT_EQ(*appended, AppendOutcome::queued);
    }
    auto outcome = finish(writer);
    ASSERT_TRUE(outcome) << outcome.error().describe();
    EXPECT_EQ(writer.status(), MediaWriter::Status::completed);
    EXPECT_EQ(writer.stats().encoded, 90);

    const auto info = probe(file);
    ASSERT_EQ(info["streams"].size(), 1u);
    const auto& v = info["streams"][0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], 320);
    EXPECT_EQ(v["height"], 240);
    EXPECT_EQ(v["time_base"], "1/60000") << "thousandths of a frame";
    EXPECT_EQ(v["nb_frames"], "90");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_NEAR(number(info["format"]["duration"]), 1.5, 0.02);

    const std::string bytes = fileBytes(file);
    const long kbps = std::lround(settings.averageBitRate / 1000);
    EXPECT_NE(bytes.find("bitrate=" + std::to_string(kbps) + " "), std::string::npos) << "x264 settings text";
    EXPECT_EQ(bytes.find("moof"), std::string::npos) << "the finished movie must not be fragmented";
    EXPECT_FALSE(fs::exists(m_dir / ".recorded_output.mp4.finishing"));
}

TEST_F(MediaWriterTest, H265SettingGivesHevc)
{
    auto settings = movieSettings(256, 144);
    settings.codec = VideoCodec::hevc;
    auto writer = startedMovie("hevc.mp4", settings);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(writer->appendVideo(picture(256, 144, i, ns(i * kNs / 30))));
    ASSERT_TRUE(finish(*writer));
    EXPECT_EQ(probe(m_dir / "hevc.mp4")["streams"][0]["codec_name"], "hevc");
}

TEST_F(MediaWriterTest, ColoursSurviveAndOddSizesArePaddedWithTheirEdge)
{
    // A red picture with a white last column and two black last rows: after the
    // round trip the colours come back and an odd size's padding repeats the
    // edges (checked on brightness: colour is shared by 2x2 pixels). An even
    // size takes the one-pass converter, an odd one the scaler; a row may be
    // longer than its pixels.
    struct Case {
        int w, h, rowPad, encodedW, encodedH;
    };
    for (const Case c : {Case{33, 17, 0, 34, 18}, Case{32, 16, 0, 32, 16}, Case{32, 16, 8, 32, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " +" << c.rowPad);
        const int w = c.w, h = c.h, stride = w * 4 + c.rowPad, ew = c.encodedW, eh = c.encodedH;
        auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(stride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = pixels->data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
                if (y >= h - 2)
                    continue; // black
                if (x == w - 1)
                    p[0] = p[1] = p[2] = 255; // white
                else
                    p[2] = 255; // red
            }
        const fs::path file = m_dir / fmt::format("colours-{}x{}-{}.mp4", w, h, c.rowPad);
        auto settings = movieSettings(w, h);
        auto writer = MediaWriter::makeMovieWriter(file, settings);
        ASSERT_TRUE(writer);
        EXPECT_EQ((*writer)->encodedWidth(), ew);
        EXPECT_EQ((*writer)->encodedHeight(), eh);
        ASSERT_TRUE((*writer)->startWriting());
        ASSERT_TRUE((*writer)->startSession(ns(0)));
        for (int i = 0; i < 3; ++i) {
            VideoSample sample = sampleOf(pixels, w, h, ns(i * kNs / 30));
            sample.bytesPerRow = stride;
            ASSERT_TRUE((*writer)->appendVideo(sample));
        }
        ASSERT_TRUE(finish(**writer));

        const auto v = probe(file)["streams"][0];
        EXPECT_EQ(v["width"], ew);
        EXPECT_EQ(v["height"], eh);
        const fs::path raw = file.string() + ".rgb";
        ASSERT_EQ(run("ffmpeg -v error -i " + quoted(file) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + quoted(raw)),
                  0);
        const std::string rgb = fileBytes(raw);
        ASSERT_EQ(rgb.size(), static_cast<size_t>(ew) * eh * 3);
        const auto at = [&](int x, int y, int ch) {
            return static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * ew + x) * 3 + ch]);
        };
        // Well inside the red area (chroma is shared by 2x2 pixels, so stay off the edges).
        EXPECT_GE(at(8, 6, 0), 235);
        EXPECT_LE(at(8, 6, 1), 25);
        EXPECT_LE(at(8, 6, 2), 25);
        const auto brightness = [&](int x, int y) { return at(x, y, 0) + at(x, y, 1) + at(x, y, 2); };
        EXPECT_GT(brightness(w - 1, 6), 600);
        EXPECT_LT(brightness(8, h - 1), 100);
        EXPECT_NEAR(brightness(ew - 1, 6), brightness(w - 1, 6), 12);
        EXPECT_NEAR(brightness(8, eh - 1), brightness(8, h - 1), 12);
    }
}

TEST_F(MediaWriterTest, KeyFramesComeAtLeastEverySecondAlsoWithIdleGaps)
{
    // Pictures arrive in bursts with long still periods between them, as a
    // capture that leaves out idle frames delivers them.
    auto writer = startedMovie("gaps.mp4", movieSettings(160, 120, 60));
    ASSERT_TRUE(writer);
    int step = 0;
    for (int burst = 0; burst < 4; ++burst)
        for (int i = 0; i < 20; ++i, ++step)
            ASSERT_TRUE(writer->appendVideo(picture(160, 120, step, ns(burst * 1500 * kNs / 1000 + i * kNs / 60))));
    ASSERT_TRUE(finish(*writer));

    const auto packets = probe(m_dir / "gaps.mp4", "-select_streams v -show_entries packet=pts_time,flags")["packets"];
    ASSERT_EQ(packets.size(), 80u);
    std::vector<double> keys;
    std::vector<double> all;
    for (const auto& p : packets) {
        all.push_back(number(p["pts_time"]));
        if (p["flags"].get<std::string>().find('K') != std::string::npos)
            keys.push_back(all.back());
    }
    std::sort(all.begin(), all.end());
    std::sort(keys.begin(), keys.end());
    ASSERT_FALSE(keys.empty());
    EXPECT_NEAR(keys.front(), all.front(), 1e-6);
    // Every picture lies within one second of the key frame before it.
    for (double t : all) {
        auto it = std::upper_bound(keys.begin(), keys.end(), t + 1e-9);
        ASSERT_NE(it, keys.begin());
        EXPECT_LE(t - *std::prev(it), 1.0 + 1e-6) << "picture at " << t;
    }
}

__extension__ typedef __int128 Wide;

// The track's time base as a fraction of a second: {numerator, denominator}.
std::pair<int64_t, int64_t> timeBaseOf(const nlohmann::json& stream)
{
    const std::string text = stream["time_base"].get<std::string>();
    const auto slash = text.find('/');
    EXPECT_NE(slash, std::string::npos) << text;
    return {std::stoll(text.substr(0, slash)), std::stoll(text.substr(slash + 1))};
}

// Pictures stamped at every phase of the frames' 1/60 s ticks, as a capture
// stamps its reads: each stands in the file at its stamp, to within a
// millisecond and never before it (a picture never shows what was not yet
// there; on the frame grid, the nearest tick put pictures up to half a
// frame, 8.3 ms, before their stamps, the first tick at or after it up to a
// whole frame after), in order, and none is lost. A picture taken less than
// a frame after the one before (two reads within one tick, a camera's
// pictures across a pause) stands a frame after that one instead: ffmpeg's
// tools put a movie back on the grid of the frame rate they guess, by the
// nearest tick, and folded two pictures within a frame into one slot (their
// "non monotonically increasing dts"); the file reads cleanly in them.
TEST_F(MediaWriterTest, EveryPictureStandsAtItsStamp)
{
    constexpr int kFps = 60;
    constexpr int64_t kTick = kNs / kFps; // rounded down: a stamp a whole number of ticks in lies a little before its tick
    constexpr int64_t kMs = 1'000'000;
    constexpr int64_t kUs = 1'000;
    std::mt19937 random(11);
    std::vector<int64_t> scattered{0};
    for (int i = 1; i < 90; ++i) // late reads, idle gaps, and now and then two reads within one tick
        scattered.push_back(scattered.back() + (i % 9 == 0 ? 4 * kMs : 1 * kMs) +
                            static_cast<int64_t>(random() % static_cast<uint32_t>(3 * kTick)));
    std::vector<int64_t> thirdPast{0};
    std::vector<int64_t> msPast{0};
    std::vector<int64_t> onTicks{0};
    std::vector<int64_t> drifting{0};
    for (int i = 1; i < 60; ++i) {
        thirdPast.push_back(i * kTick + kTick / 3);
        msPast.push_back(i * kTick + 1 * kMs);
        onTicks.push_back((i * kNs + kFps / 2) / kFps); // to the nearest nanosecond: some a little after their tick
        drifting.push_back(i * (kTick + 317 * kUs)); // a read a little longer than a frame: every phase of the tick
    }
    // A capture that leaves out idle frames: bursts of pictures a frame
    // apart, gaps of several frames, each read a little late.
    std::vector<int64_t> idle{0};
    for (int i = 1; i < 60; ++i)
        idle.push_back(((idle.back() + kTick / 2) / kTick + (i % 6 == 0 ? 3 + i % 5 : 1)) * kTick +
                       static_cast<int64_t>(random() % static_cast<uint32_t>(2 * kMs)));
    // A camera's pictures exactly a frame of 30 a second apart, a pause taken
    // out of their stamps after the seventh (a third of a frame left of
    // it), one missed now and then.
    constexpr int64_t kCameraFrame = kNs / 30;
    std::vector<int64_t> paused{0};
    for (int i = 1; i < 40; ++i)
        paused.push_back(paused.back() + (i == 7 ? kCameraFrame / 3 : i % 11 == 0 ? 2 * kCameraFrame : kCameraFrame));
    const std::vector<int64_t> crowded{0,          kTick + 1 * kMs, kTick + 9 * kMs,  kTick + 15 * kMs,
                                       kTick + 15 * kMs + 3 * kUs, kTick + 15 * kMs + 6 * kUs, 2 * kTick + 5 * kMs,
                                       5 * kTick};
    struct Case {
        const char* name;
        std::vector<int64_t> stamps; // since the session start
        bool crowds;                 // some less than a frame after the picture before
        int fps = kFps;
    };
    const Case cases[] = {
        {"a third of a tick after each tick", thirdPast, false},
        {"a millisecond after each tick", msPast, false},
        {"on the ticks", onTicks, false},
        {"drifting across the ticks", drifting, false},
        {"three within one tick, two within a few microseconds", crowded, true},
        {"scattered", scattered, true},
        {"idle stretches", idle, true},
        {"a camera's across a pause", paused, true, 30},
    };
    const MediaTime start = ns(5 * kNs + 123'457);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = fmt::format("stamps-{}.mp4", &c - cases);
        const int fps = c.fps;
        auto writer = startedMovie(name, movieSettings(64, 48, fps), start);
        ASSERT_TRUE(writer);
        for (size_t i = 0; i < c.stamps.size(); ++i)
            ASSERT_TRUE(writer->appendVideo(picture(64, 48, static_cast<int>(i), start + ns(c.stamps[i]))));
        ASSERT_TRUE(finish(*writer));

        const auto info = probe(m_dir / name, "-select_streams v -show_entries stream=time_base:packet=pts");
        const auto [num, den] = timeBaseOf(info["streams"][0]);
        const auto& packets = info["packets"];
        ASSERT_EQ(packets.size(), c.stamps.size()) << "a picture lost or added";
        std::vector<std::string> misplaced;
        // In nanoseconds times the time base's denominator and the frame
        // rate: exact.
        const auto exact = [&](int64_t ns) { return static_cast<Wide>(ns) * den * fps; };
        const Wide frame = static_cast<Wide>(kNs) * den;
        Wide previous = -1;
        int crowdedPictures = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const Wide at = static_cast<Wide>(packets[i]["pts"].get<int64_t>()) * num * kNs * fps;
            const Wide stamp = exact(c.stamps[i]);
            const bool crowded = c.crowds && i > 0 && stamp < previous + frame;
            crowdedPictures += crowded ? 1 : 0;
            const Wide due = crowded ? previous + frame : stamp;
            const double offMs = static_cast<double>(at - due) / static_cast<double>(den * fps) / 1e6;
            if (at < stamp)
                misplaced.push_back(fmt::format("picture {} {:.4f} ms before its stamp", i,
                                                static_cast<double>(stamp - at) / static_cast<double>(den * fps) / 1e6));
            if (i > 0 && at < previous + frame)
                misplaced.push_back(fmt::format("picture {} less than a frame after the one before", i));
            else if (at > due + exact(kMs))
                misplaced.push_back(fmt::format("picture {} {:.3f} ms after {}", i, offMs,
                                                crowded ? "a frame after the one before" : "its stamp"));
            previous = at;
        }
        EXPECT_EQ(crowdedPictures > 0, c.crowds) << crowdedPictures << " pictures within a frame of the one before";
        // ffmpeg's tools take the movie for one of the frame rate, whatever
        // the pictures' times (gaps of several frames, a pause), and read it
        // cleanly: on a coarser grid they folded pictures a frame apart into
        // one slot.
        EXPECT_EQ(guessedRates(m_dir / name), fmt::format("{0}/1 / {0}/1", fps));
        EXPECT_EQ(ffmpegComplaints(m_dir / name), "");
        EXPECT_TRUE(misplaced.empty()) << misplaced.size() << " misplaced, the first: " << misplaced.front();
    }
}

// The track ends at the frame tick nearest the session end, the last
// picture held until then: one long still shows again from a frame before
// the end, one within the last two frames before it lasts to the end (shown
// again a frame before the end, it stood less than a frame after itself,
// and ffmpeg's tools, which put the pictures on the frame grid, folded the
// two into one slot), not a frame past it. The file reads cleanly in them.
TEST_F(MediaWriterTest, EndSessionHoldsTheLastPictureUntilTheEnd)
{
    constexpr int64_t kMs = 1'000'000;
    const struct Case {
        const char* name;
        int64_t lastPictureNs; // since the start
        int64_t endNs;
        int64_t expectedEndNs;
        size_t packets;
    } cases[] = {
        {"still since a third of a second", 9 * kNs / 30, 2 * kNs, 2 * kNs, 11},
        {"the last picture within the last frame", 2 * kNs - 10 * kMs, 2 * kNs, 2 * kNs, 10},
        {"an end between two ticks", 2 * kNs - 10 * kMs, 2 * kNs + 12 * kMs, 2 * kNs, 10},
        {"an end rounded up to its tick", 2 * kNs - kNs / 30 + 3 * kMs, 2 * kNs - kNs / 30 + 20 * kMs,
         2 * kNs, 10},
        {"the last picture a frame and a half before the end", 2 * kNs - 45 * kMs, 2 * kNs, 2 * kNs, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = fmt::format("end-{}.mp4", &c - cases);
        auto writer = startedMovie(name, movieSettings(160, 120, 30), ns(kNs));
        ASSERT_TRUE(writer);
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(writer->appendVideo(picture(160, 120, i, ns(kNs + i * kNs / 30))));
        ASSERT_TRUE(writer->appendVideo(picture(160, 120, 9, ns(kNs + c.lastPictureNs))));
        writer->endSession(ns(kNs + c.endNs));
        ASSERT_TRUE(finish(*writer));
        const auto info = probe(m_dir / name, "-select_streams v -count_packets -show_entries "
                                              "stream=time_base,duration_ts,nb_read_packets");
        const auto& stream = info["streams"][0];
        const auto [num, den] = timeBaseOf(stream);
        EXPECT_TRUE(static_cast<Wide>(stream["duration_ts"].get<int64_t>()) * num * kNs ==
                    static_cast<Wide>(c.expectedEndNs) * den)
            << "the track ends at " << stream["duration_ts"].get<int64_t>() << " x " << num << "/" << den << " s";
        EXPECT_EQ(number(stream["nb_read_packets"]), static_cast<double>(c.packets));
        EXPECT_EQ(ffmpegComplaints(m_dir / name), "");
    }
}

TEST_F(MediaWriterTest, ATrackWhoseFirstPictureComesLateStillSpansItsSession)
{
    // A camera's first picture after the screen's: the track still begins at
    // the session start (the first picture shown from there) and ends at the
    // session end, like every other track.
    auto writer = startedMovie("late.mp4", movieSettings(160, 120, 30), ns(kNs));
    ASSERT_TRUE(writer);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(writer->appendVideo(picture(160, 120, i, ns(kNs + kNs / 2 + i * kNs / 30))));
    writer->endSession(ns(3 * kNs));
    ASSERT_TRUE(finish(*writer));
    const fs::path movie = m_dir / "late.mp4";
    EXPECT_NEAR(number(probe(movie)["format"]["duration"]), 2.0, 1.0 / 30 + 1e-6);
    const auto packets = probe(movie, "-select_streams v -show_entries packet=pts_time")["packets"];
    ASSERT_EQ(packets.size(), 11u) << "ten pictures and the last one held";
    std::vector<double> times;
    for (const auto& p : packets)
        times.push_back(number(p["pts_time"]));
    std::sort(times.begin(), times.end());
    EXPECT_NEAR(times[0], 0.0, 1e-6) << "the first picture stands from the start";
    EXPECT_NEAR(times[1], 0.5 + 1.0 / 30, 1e-6) << "the others keep their times";
}

TEST_F(MediaWriterTest, FileIsPlayableWhileStillBeingWritten)
{
    // What a killed process leaves is what is on disk mid-recording.
    const fs::path file = m_dir / "live.mp4";
    auto writer = startedMovie("live.mp4", movieSettings(320, 240, 30));
    ASSERT_TRUE(writer);
    for (int i = 0; i < 75; ++i) // 2.5 s
        ASSERT_TRUE(writer->appendVideo(picture(320, 240, i, ns(i * kNs / 30))));
    // Wait until the encoder has caught up with the appended pictures.
    for (int tries = 0; tries < 200 && writer->stats().encoded < 75; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(writer->stats().encoded, 75);
    // At most one picture waits inside the encoder: the others given to it
    // are already packets in the file (what a kill would lose, and what the
    // encoder holds in memory; frame threads held one picture each).
    EXPECT_GE(writer->stats().packetsWritten, 74);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const fs::path snapshot = m_dir / "snapshot.mp4";
    fs::copy_file(file, snapshot);
    EXPECT_NE(fileBytes(snapshot).find("moof"), std::string::npos);
    const auto info = probe(snapshot, "-count_frames -show_streams -show_format");
    ASSERT_EQ(info["streams"].size(), 1u);
    // Complete fragments reach at least the last full second.
    EXPECT_GE(std::stoi(info["streams"][0]["nb_read_frames"].get<std::string>()), 60);

    ASSERT_TRUE(finish(*writer));
    EXPECT_EQ(probe(file)["streams"][0]["nb_frames"], "75");
}

// Interleaved stereo float: a 1 kHz tone, or silence.
std::vector<float> sound(int frames, int channels, bool tone, int64_t& phase, int rate = 48000)
{
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i, ++phase) {
        const float v = tone ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * phase / rate)) : 0.0f;
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] = v;
    }
    return out;
}

AudioSample audioSample(const std::vector<float>& data, int channels, MediaTime pts, int rate = 48000)
{
    AudioSample s;
    s.samples = data.data();
    s.frameCount = static_cast<int>(data.size() / channels);
    s.sampleRate = rate;
    s.channelCount = channels;
    s.presentationTime = pts;
    return s;
}

TEST_F(MediaWriterTest, AudioIsPlacedByTimeStampsOnTheSessionTimeLine)
{
    // The session starts at 10 s. The first buffer starts 0.5 s earlier
    // (trimmed); silence until 10.8 s, then the tone; a 0.3 s hole in the
    // input at 11.5 s (silence, nothing shifts); the tone again from 11.8 s;
    // the session ends at 12.5 s, before the last buffer ends.
    const fs::path file = m_dir / "recorded_output_system.m4a";
    AudioWriterSettings settings;
    auto writer = MediaWriter::makeAudioWriter(file, settings);
    ASSERT_TRUE(writer) << writer.error().describe();
    ASSERT_TRUE((*writer)->startWriting());
    ASSERT_TRUE((*writer)->startSession(ns(10 * kNs)));
    (*writer)->endSession(ns(12'500'000'000));
    int64_t phase = 0;
    const int chunk = 480; // 10 ms
    for (int64_t startMs = 9500; startMs < 12700; startMs += 10) {
        if (startMs >= 11500 && startMs < 11800)
            continue; // the hole
        const bool tone = startMs >= 10800;
        auto data = sound(chunk, 2, tone, phase);
        // Time stamps jitter by up to 2 ms as real ones do.
        const int64_t jitter = (startMs / 10 % 3 - 1) * 2'000'000;
        auto r = (*writer)->appendAudio(audioSample(data, 2, ns(startMs * 1'000'000 + jitter)));
        ASSERT_TRUE(r) << r.error().describe();
    }
    ASSERT_TRUE(finish(**writer));

    const auto info = probe(file);
    const auto& a = info["streams"][0];
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], 2);
    EXPECT_NEAR(number(info["format"]["duration"]), 2.5, 0.03);

    const auto pcm = test::decodeMono(file);
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 44100.0, 2.5, 0.03);
    EXPECT_NEAR(test::firstLoudSec(pcm), 0.8, 0.01);
    // The hole is silent and the tone after it is where its time stamp says.
    const auto rms = [&](double from, double to) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = static_cast<size_t>(from * 44100); i < static_cast<size_t>(to * 44100) && i < pcm.size(); ++i, ++n)
            sum += static_cast<double>(pcm[i]) * pcm[i];
        return n ? std::sqrt(sum / n) : 0.0;
    };
    EXPECT_GT(rms(1.2, 1.45), 5000);
    EXPECT_LT(rms(1.55, 1.75), 300);
    EXPECT_GT(rms(1.85, 2.4), 5000);
}

// The file states the track's length as the session's, to a sample or two: the
// length a player or the editor reads, and what the movie's length is held
// against. Ends at, and between, the encoder's frames of 1024 samples.
TEST_F(MediaWriterTest, AnAudioFileStatesItsSessionsLength)
{
    for (const int64_t endMs : {1000, 1234, 511, 2048}) {
        SCOPED_TRACE(endMs);
        const fs::path file = m_dir / fmt::format("length-{}.m4a", endMs);
        auto writer = MediaWriter::makeAudioWriter(file, AudioWriterSettings{});
        ASSERT_TRUE(writer) << writer.error().describe();
        ASSERT_TRUE((*writer)->startWriting());
        ASSERT_TRUE((*writer)->startSession(ns(0)));
        (*writer)->endSession(ns(endMs * 1'000'000));
        int64_t phase = 0;
        for (int64_t startMs = 0; startMs < endMs + 50; startMs += 10) {
            auto data = sound(480, 2, true, phase);
            ASSERT_TRUE((*writer)->appendAudio(audioSample(data, 2, ns(startMs * 1'000'000))));
        }
        ASSERT_TRUE(finish(**writer));
        const auto stream = probe(file)["streams"][0];
        EXPECT_NEAR(number(stream["duration"]), static_cast<double>(endMs) / 1000, 2.0 / 44100);
    }
}

// A track whose sound never came within its session (a sound server that
// answered late, a stream slow to bring its first sound, a short recording)
// is silence as long as the session, not a missing file: every track of a
// recording lasts as long as its movie.
TEST_F(MediaWriterTest, AnAudioTrackWithoutSoundIsSilenceAsLongAsItsSession)
{
    const fs::path file = m_dir / "silent.m4a";
    auto writer = MediaWriter::makeAudioWriter(file, AudioWriterSettings{});
    ASSERT_TRUE(writer) << writer.error().describe();
    ASSERT_TRUE((*writer)->startWriting());
    ASSERT_TRUE((*writer)->startSession(ns(2 * kNs)));
    (*writer)->endSession(ns(3'500'000'000));
    ASSERT_TRUE(finish(**writer));
    const auto stream = probe(file)["streams"][0];
    EXPECT_NEAR(number(stream["duration"]), 1.5, 2.0 / 44100);
    const auto pcm = test::decodeMono(file);
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 44100.0, 1.5, 0.03);
    EXPECT_LT(test::firstLoudSec(pcm), 0) << "the track is silent";
}

TEST_F(MediaWriterTest, AppendsAreChecked)
{
    const fs::path file = m_dir / "checked.mp4";
    auto made = MediaWriter::makeMovieWriter(file, movieSettings(64, 48));
    ASSERT_TRUE(made);
    MediaWriter& w = **made;
    const auto code = [](const auto& result) { return result ? 0 : result.error().code; };
    const auto err = [](MediaWriterError e) { return static_cast<int>(e); };

    EXPECT_EQ(code(w.appendVideo(picture(64, 48, 0, ns(0)))), err(MediaWriterError::notWriting));
    EXPECT_FALSE(w.isReadyForMoreMediaData());
    ASSERT_TRUE(w.startWriting());
    EXPECT_EQ(code(w.startWriting()), err(MediaWriterError::notWriting));
    EXPECT_EQ(code(w.appendVideo(picture(64, 48, 0, ns(kNs)))), err(MediaWriterError::sessionNotStarted));
    ASSERT_TRUE(w.startSession(ns(kNs)));
    EXPECT_EQ(code(w.startSession(ns(kNs))), err(MediaWriterError::sessionAlreadyStarted));
    EXPECT_TRUE(w.isReadyForMoreMediaData());

    std::vector<float> pcm(9600, 0.0f); // 0.1 s of stereo
    EXPECT_EQ(code(w.appendAudio(audioSample(pcm, 2, ns(kNs)))), err(MediaWriterError::wrongMediaType));
    auto before = w.appendVideo(picture(64, 48, 0, ns(kNs / 2)));
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, AppendOutcome::outsideSession);
    ASSERT_TRUE(w.appendVideo(picture(64, 48, 1, ns(2 * kNs))));
    EXPECT_EQ(code(w.appendVideo(picture(64, 48, 2, ns(2 * kNs)))), err(MediaWriterError::outOfOrder));
    VideoSample empty;
    empty.presentationTime = ns(3 * kNs);
    EXPECT_EQ(code(w.appendVideo(empty)), err(MediaWriterError::invalidSample));
    w.markAsFinished();
    EXPECT_FALSE(w.isReadyForMoreMediaData());
    EXPECT_EQ(code(w.appendVideo(picture(64, 48, 3, ns(4 * kNs)))), err(MediaWriterError::inputFinished));
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(code(finish(w)), err(MediaWriterError::notWriting));

    // Audio: the format of the first buffer holds.
    auto audio = MediaWriter::makeAudioWriter(m_dir / "checked.m4a", AudioWriterSettings{});
    ASSERT_TRUE(audio);
    ASSERT_TRUE((*audio)->startWriting());
    ASSERT_TRUE((*audio)->startSession(ns(0)));
    EXPECT_EQ(code((*audio)->appendVideo(picture(64, 48, 0, ns(0)))), err(MediaWriterError::wrongMediaType));
    ASSERT_TRUE((*audio)->appendAudio(audioSample(pcm, 2, ns(0))));
    EXPECT_EQ(code((*audio)->appendAudio(audioSample(pcm, 1, ns(kNs / 10)))), err(MediaWriterError::formatChanged));
    ASSERT_TRUE(finish(**audio));
}

TEST_F(MediaWriterTest, BadTargetsAndSettingsAreRefused)
{
    const auto code = [](const auto& result) { return result ? 0 : result.error().code; };
    const auto err = [](MediaWriterError e) { return static_cast<int>(e); };
    std::ofstream(m_dir / "taken.mp4") << "x";
    EXPECT_EQ(code(MediaWriter::makeMovieWriter(m_dir / "taken.mp4", movieSettings(64, 48))),
              err(MediaWriterError::cannotCreateFile));
    EXPECT_EQ(code(MediaWriter::makeMovieWriter(m_dir / "missing" / "a.mp4", movieSettings(64, 48))),
              err(MediaWriterError::cannotCreateFile));
    EXPECT_EQ(code(MediaWriter::makeAudioWriter(m_dir / "missing" / "a.m4a", AudioWriterSettings{})),
              err(MediaWriterError::cannotCreateFile));
    for (auto bad : {movieSettings(0, 48), movieSettings(64, 48, 0), [] {
             auto s = movieSettings(64, 48);
             s.averageBitRate = 0; // a missing frame-rate setting gives this
             return s;
         }()})
        EXPECT_EQ(code(MediaWriter::makeMovieWriter(m_dir / "bad.mp4", bad)), err(MediaWriterError::invalidSettings));
    AudioWriterSettings noChannels;
    noChannels.channelCount = 0;
    EXPECT_EQ(code(MediaWriter::makeAudioWriter(m_dir / "bad.m4a", noChannels)), err(MediaWriterError::invalidSettings));
}

TEST_F(MediaWriterTest, FinishWithoutSamplesFailsAndLeavesNoFile)
{
    for (const char* name : {"empty.mp4", "empty.m4a"}) {
        const fs::path file = m_dir / name;
        auto writer = std::string(name).ends_with(".mp4") ? MediaWriter::makeMovieWriter(file, movieSettings(64, 48))
                                                          : MediaWriter::makeAudioWriter(file, AudioWriterSettings{});
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->startWriting());
        ASSERT_TRUE((*writer)->startSession(ns(0)));
        auto outcome = finish(**writer);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, static_cast<int>(MediaWriterError::noMediaWritten));
        EXPECT_EQ((*writer)->status(), MediaWriter::Status::failed);
        EXPECT_FALSE(fs::exists(file)) << name;
    }
}

TEST_F(MediaWriterTest, CompletionMayDropItsWriter)
{
    const fs::path file = m_dir / "dropped.m4a";
    auto made = MediaWriter::makeAudioWriter(file, AudioWriterSettings{});
    ASSERT_TRUE(made);
    std::unique_ptr<MediaWriter> writer = std::move(*made);
    ASSERT_TRUE(writer->startWriting());
    ASSERT_TRUE(writer->startSession(ns(0)));
    int64_t phase = 0;
    auto data = sound(4800, 2, true, phase);
    ASSERT_TRUE(writer->appendAudio(audioSample(data, 2, ns(0))));
    std::promise<bool> done;
    MediaWriter* raw = writer.get();
    raw->finishWriting([&](const base::VoidResult& outcome) {
        writer.reset(); // as the engine clears its writer in the completion
        done.set_value(outcome.has_value());
    });
    EXPECT_TRUE(done.get_future().get());
    EXPECT_NEAR(number(probe(file)["format"]["duration"]), 0.1, 0.03);
}

// An owner may drop its writer as soon as it has asked it to finish (the
// microphone's and the camera's were dropped so): the file still holds every
// sample taken before the finish, sound and pictures.
TEST_F(MediaWriterTest, AWriterDroppedOnceAskedToFinishWritesEverythingItTook)
{
    const auto finishAndDrop = [](std::unique_ptr<MediaWriter> writer) {
        writer->markAsFinished();
        std::promise<bool> done;
        writer->finishWriting([&](const base::VoidResult& outcome) { done.set_value(outcome.has_value()); });
        writer.reset();
        return done.get_future().get();
    };
    // Ten seconds of sound appended at once: far more than the encoder has
    // taken by the drop.
    const fs::path soundFile = m_dir / "sound.m4a";
    auto made = MediaWriter::makeAudioWriter(soundFile, AudioWriterSettings{});
    ASSERT_TRUE(made);
    std::unique_ptr<MediaWriter> soundWriter = std::move(*made);
    ASSERT_TRUE(soundWriter->startWriting());
    ASSERT_TRUE(soundWriter->startSession(ns(0)));
    int64_t phase = 0;
    for (int i = 0; i < 200; ++i) {
        const auto data = sound(2400, 2, true, phase);
        const auto appended = soundWriter->appendAudio(audioSample(data, 2, ns(int64_t{i} * kNs / 20)));
        ASSERT_TRUE(appended && *appended == AppendOutcome::queued);
    }
    EXPECT_TRUE(finishAndDrop(std::move(soundWriter)));
    EXPECT_NEAR(number(probe(soundFile)["streams"][0]["duration"]), 10.0, 0.001);

    // Full-screen pictures: the last few still wait for the encoder.
    auto movie = startedMovie("pictures.mp4", movieSettings(1920, 1080));
    ASSERT_TRUE(movie);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(movie->appendVideo(picture(1920, 1080, i, ns(i * kNs / 30))));
    EXPECT_TRUE(finishAndDrop(std::move(movie)));
    EXPECT_EQ(probe(m_dir / "pictures.mp4")["streams"][0]["nb_frames"], "30");
}

} // namespace
} // namespace daderuz::platform
