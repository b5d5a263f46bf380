// The export's movie writer: what it refuses, and that a refusal ends the
// movie for good without leaving a file behind.
#include "platform/ExportMovieWriter.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace daderuz::platform {
namespace {

namespace fs = std::filesystem;

fs::path folder(const std::string& name)
{
    const fs::path f = fs::path(test::freshHome().toStdString()) / "export-writer" / name;
    fs::remove_all(f);
    fs::create_directories(f);
    return f;
}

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
    for (const Case c : {Case{"odd width", 65, 48}, Case{"no height", 64, 0}, Case{"no rate", 64, 48, 0},
                         Case{"above 240 fps", 64, 48, 241}, Case{"too wide", 20000, 48, 30}}) {
        ExportVideoSettings s = small();
        s.width = c.width;
        s.height = c.height;
        s.frameRate = c.fps;
        const auto made = ExportMovieWriter::create(out, s, std::nullopt);
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(made.error().code, static_cast<int>(MediaWriterError::invalidSettings)) << c.what;
    }
    std::ofstream(out) << "a movie the user keeps";
    const auto over = ExportMovieWriter::create(out, small(), std::nullopt);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, static_cast<int>(MediaWriterError::cannotCreateFile));
    EXPECT_TRUE(fs::exists(out)) << "an existing file is never overwritten";
}

TEST(ExportMovieWriter, ARefusedPictureEndsTheMovieAndRemovesTheFile)
{
    const fs::path dir = folder("refused");
    std::vector<uint8_t> pixels(64 * 48 * 4, 128);
    const RgbaPicture good{PictureFormat::rgba, 64, 48, pixels.data(), 64 * 4};
    const RgbaPicture wrongSize{PictureFormat::rgba, 32, 48, pixels.data(), 64 * 4};
    struct Case {
        const char* what;
        RgbaPicture picture;
        int64_t index;
    };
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
        EXPECT_EQ(finished.error(), refused.error());
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(ExportMovieWriter, AMovieWithoutPicturesIsNotFinished)
{
    const fs::path out = folder("empty") / "movie.m4v";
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
