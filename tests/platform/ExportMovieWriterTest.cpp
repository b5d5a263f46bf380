// The export's movie writer: what it refuses, that a refusal ends the movie
// for good without leaving a file behind, and pictures given as repeats.
#include "platform/ExportMovieWriter.h"
#include "platform/MovieReader.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace daderuz::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh, empty folder under the test home, with leftovers from an earlier run
// removed.
fs::path folder(const std::string& name)
{
    const fs::path f = fs::path(test::freshHome().toStdString()) / "export-writer" / name;
    fs::remove_all(f);
    fs::create_directories(f);
    return f;
}

// A tiny even size, a low bit rate and the fastest preset keep encoding quick.
ExportVideoSettings small()
{
    ExportVideoSettings s;
    s.width = 64;
    s.height = 48;
    s.frameRate = 30;
    s.averageBitRate = 200'000;
    s.preset = "ultrafast";
    return s;
}

TEST(ExportMovieWriter, RefusesSettingsThatMakeNoMovie)
{
    const fs::path dir = folder("settings");
    const fs::path out = dir / "movie.m4v";
    struct Case {
        const char* what;
        int width, height;
        double fps;
    };
    // Each case changes one field, and each must be refused with invalidSettings: an odd width, a
    // zero height, a zero rate, a rate above 240 and an oversized width.
    for (const Case c : {Case{"odd width", 65, 48}, Case{"no height", 64, 0}, Case{"no rate", 64, 48, 0},
                         Case{"above 240 fps", 64, 48, 241}, Case{"too wide", 20000, 48, 30}}) {
        ExportVideoSettings s = small();
        s.width = c.width;
        s.height = c.height;
        s.frameRate = c.fps;
        // nullopt means a movie without audio.
        const auto made = ExportMovieWriter::create(out, s, std::nullopt);
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(made.error().code, static_cast<int>(MediaWriterError::invalidSettings)) << c.what;
    }
    // A file already at the path must make create fail with cannotCreateFile and must stay
    // untouched.
    std::ofstream(out) << "a movie the user keeps";
    const auto over = ExportMovieWriter::create(out, small(), std::nullopt);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, static_cast<int>(MediaWriterError::cannotCreateFile));
    EXPECT_TRUE(fs::exists(out)) << "an existing file is never overwritten";
}

TEST(ExportMovieWriter, ARefusedPictureEndsTheMovieAndRemovesTheFile)
{
    const fs::path dir = folder("refused");
    // 64x48 RGBA at 4 bytes per pixel, so each row is 256 bytes.
    std::vector<uint8_t> pixels(64 * 48 * 4, 128);
    const RgbaPicture good{PictureFormat::rgba, 64, 48, pixels.data(), 64 * 4};
    // Claims width 32 while keeping the 64-pixel stride, so only its size is wrong.
    const RgbaPicture wrongSize{PictureFormat::rgba, 32, 48, pixels.data(), 64 * 4};
    struct Case {
        const char* what;
        RgbaPicture picture;
        int64_t index;
    };
    // After good pictures 0 and 1, each case refuses a third picture: index 2 with the wrong size,
    // index 3 skipping 2, or index 1 again.
    for (const Case c : {Case{"wrong size", wrongSize, 2}, Case{"a gap", good, 3}, Case{"a repeat", good, 1}}) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / (std::string(c.what) + ".m4v");
        auto writer = ExportMovieWriter::create(out, small(), std::nullopt);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->startWriting());
        EXPECT_FALSE((*writer)->startWriting()) << "started twice";
        ASSERT_TRUE((*writer)->appendPicture(good, 0));
        ASSERT_TRUE((*writer)->appendPicture(good, 1));
        const auto refused = (*writer)->appendPicture(c.picture, c.index);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, static_cast<int>(MediaWriterError::invalidSample));
        EXPECT_EQ((*writer)->status(), ExportMovieWriter::Status::failed);
        EXPECT_FALSE((*writer)->waitUntilReadyForMoreVideo());
        EXPECT_FALSE((*writer)->appendPicture(good, 2)) << "nothing is taken after a refusal";
        const auto finished = (*writer)->finishWriting();
        ASSERT_FALSE(finished);
        // finishWriting reports the refusal's own error, not a new one.
        EXPECT_EQ(finished.error(), refused.error());
        EXPECT_FALSE(fs::exists(out));
    }
}

// A still screen hands its picture over once and then only says "the same
// again": the movie must show that picture for every repeat, also when the
// pool holds a single frame (the one the encoder keeps for repeats must not
// starve the next picture), and a repeat with nothing before it is refused.
TEST(ExportMovieWriter, RepeatedPicturesShowThePictureBeforeThem)
{
    const fs::path dir = folder("repeats");
    std::vector<uint8_t> dark(64 * 48 * 4, 40);
    std::vector<uint8_t> light(64 * 48 * 4, 220);
    const RgbaPicture first{PictureFormat::rgba, 64, 48, dark.data(), 64 * 4};
    const RgbaPicture second{PictureFormat::rgba, 64, 48, light.data(), 64 * 4};
    const fs::path out = dir / "movie.m4v";
    ExportVideoSettings settings = small();
    // A pool of one frame: the copy kept for repeats must not block the next fresh picture.
    settings.poolFrames = 1;
    // Picture: 0 dark, 1-3 repeats, 4 light, 5-6 repeats, 7 dark.
    const auto writeAll = [&](ExportMovieWriter& writer) {
        ASSERT_TRUE(writer.startWriting());
        ASSERT_TRUE(writer.appendPicture(first, 0));
        // Repeats 1 to 3 show picture 0 again.
        for (int64_t i = 1; i <= 3; ++i)
            ASSERT_TRUE(writer.appendRepeatedPicture(i));
        ASSERT_TRUE(writer.appendPicture(second, 4));
        ASSERT_TRUE(writer.appendRepeatedPicture(5));
        ASSERT_TRUE(writer.appendRepeatedPicture(6));
        ASSERT_TRUE(writer.appendPicture(first, 7));
    };
    auto writer = ExportMovieWriter::create(out, settings, std::nullopt);
    ASSERT_TRUE(writer);
    writeAll(**writer);
    // Index 9 skips 8; the gap fails the whole movie.
    EXPECT_FALSE((*writer)->appendRepeatedPicture(9)) << "a gap";
    (*writer)->markVideoFinished();
    EXPECT_FALSE((*writer)->finishWriting()) << "the gap failed the movie";

    // Again without the gap, then read back.
    writer = ExportMovieWriter::create(out, settings, std::nullopt);
    ASSERT_TRUE(writer);
    writeAll(**writer);
    (*writer)->markVideoFinished();
    ASSERT_TRUE((*writer)->finishWriting());
    // Eight pictures counted, repeats included.
    EXPECT_EQ((*writer)->picturesEncoded(), 8);

    auto reader = MovieReader::open(out, 1);
    ASSERT_TRUE(reader) << reader.error().describe();
    std::vector<int> luma;
    std::vector<double> times;
    for (;;) {
        // An error fails the test; an empty value marks the end of the movie.
        auto frame = (*reader)->nextFrame();
        ASSERT_TRUE(frame);
        if (!*frame)
            break;
        // Reads the luma of the pixel at column 32, row 24 of plane 0.
        luma.push_back((*frame)->planes[0][std::size_t(24 * (*frame)->strides[0] + 32)]);
        times.push_back((*frame)->timeSec);
    }
    ASSERT_EQ(luma.size(), 8u);
    for (std::size_t i = 0; i < luma.size(); ++i) {
        const bool isLight = i >= 4 && i <= 6;
        // Grey 40 and 220 in BT.709 limited range: 50 and 205.
        EXPECT_NEAR(luma[i], isLight ? 205 : 50, 2) << "picture " << i;
        // Picture i is due at i/30 s, so no repeat was dropped or merged.
        EXPECT_NEAR(times[i], double(i) / 30, 1e-3) << "picture " << i;
    }

    const fs::path refused = dir / "refused.m4v";
    auto early = ExportMovieWriter::create(refused, small(), std::nullopt);
    ASSERT_TRUE(early && (*early)->startWriting());
    // A repeat at index 0 has no picture before it.
    const auto repeated = (*early)->appendRepeatedPicture(0);
    ASSERT_FALSE(repeated) << "a repeat of nothing";
    EXPECT_EQ(repeated.error().code, static_cast<int>(MediaWriterError::invalidSample));
    EXPECT_EQ((*early)->status(), ExportMovieWriter::Status::failed);
    EXPECT_FALSE((*early)->finishWriting());
    EXPECT_FALSE(fs::exists(refused));
}

TEST(ExportMovieWriter, AMovieWithoutPicturesIsNotFinished)
{
    const fs::path out = folder("empty") / "movie.m4v";
    // With audio settings but no pictures, the file exists after start, and finishing fails with
    // noMediaWritten and removes the file.
    auto writer = ExportMovieWriter::create(out, small(), ExportAudioSettings{});
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->startWriting());
    EXPECT_TRUE(fs::exists(out));
    const auto finished = (*writer)->finishWriting();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().code, static_cast<int>(MediaWriterError::noMediaWritten));
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
} // namespace daderuz::platform
