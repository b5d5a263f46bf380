// The export's settings: the movie size made from the requested one, and
// every choice that makes no movie refused, with its reason, before any
// export begins.
#include "render/ExportSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace daderuz::render {
namespace {

// Each case pairs a requested size and a recording size with the expected movie size; the
// assertions print the recording and the requested height so a failing row can be found.
TEST(ExportSettings, MovieSizeHasEvenSidesAtTheRecordingsAspectRatio)
{
    // A requested side of 0 keeps the recording's size. Otherwise the requested height is kept and
    // the width follows the recording's aspect ratio, cut down to an even number: 720 × 3456 /
    // 2234 ≈ 1113.8 gives 1112, and 1080 × 3456 / 2234 ≈ 1670.8 gives 1670.
    struct Case {
        ExportSettings::Size requested, recording;
        double width, height;
    } cases[] = {
        {{1920, 1080}, {3456, 2234}, 1670, 1080},
        {{1280, 720}, {3456, 2234}, 1112, 720},
        {{0, 0}, {3456, 2234}, 3456, 2234},
        {{1920, 0}, {3456, 2234}, 3456, 2234},
        {{1920, 1080}, {1920, 1080}, 1920, 1080},
        {{1, 1080}, {1920, 1080}, 1920, 1080}, // the requested width only says "not original"
        {{1280, 720}, {1921, 1081}, 1278, 720},
        {{1280, 720}, {0, 0}, 0, 0},
        {{0, 20000}, {1920, 20000}, 1920, 0}, // above the largest side
    };
    // The last two rows expect a zero side: one for an empty recording, and one for a height above
    // the largest side, where the width still follows the recording.
    for (const Case& c : cases) {
        const auto size = ExportSettings::movieSize(c.requested, c.recording);
        EXPECT_EQ(size.width, c.width) << c.recording.width << "x" << c.recording.height << " at " << c.requested.height;
        EXPECT_EQ(size.height, c.height) << c.recording.width << "x" << c.recording.height << " at "
                                         << c.requested.height;
    }
}

// Code 0 means a value is made; otherwise the code names the field checked: 1 destination, 2 size,
// 3 frame rate, 4 quality. A rate of exactly 240 and a quality of exactly 1 are accepted, while 0
// of either is refused, so each range excludes 0 and includes its top.
TEST(ExportSettings, MakesTheCheckedValueOrNamesTheFirstBadField)
{
    const std::filesystem::path movie = "/videos/recording.mp4";
    const ExportSettings::Size hd{1280, 720};
    struct Case {
        const char* what;
        std::filesystem::path destination;
        ExportSettings::Size requested, recording;
        double fps, quality;
        int code;            // 0: made
        const char* message; // a part of the reason
    } cases[] = {
        {"720p of a 16:9 recording", movie, hd, {1920, 1080}, 30, 0.7, 0, ""},
        {"odd sides are cut", movie, {321, 241}, {321, 241}, 60, 0.3, 0, ""},
        {"the highest quality and rate", movie, hd, hd, 240, 1.0, 0, ""},
        {"no file name", "/videos/", hd, hd, 30, 0.7, 1, "no movie file"},
        {"no path at all", "", hd, hd, 30, 0.7, 1, "no movie file"},
        {"a parent folder", "/videos/..", hd, hd, 30, 0.7, 1, "no movie file"},
        {"no recording size", movie, hd, {0, 0}, 30, 0.7, 2, "The export size 1280.0x720.0 is too small or too large"},
        {"original of nothing", movie, {0, 720}, {0, 0}, 30, 0.7, 2, "too small or too large"},
        {"a side that is not a number", movie, {1280, std::nan("")}, hd, 30, 0.7, 2, "too small or too large"},
        {"one pixel", movie, {1, 1}, {1, 1}, 30, 0.7, 2, "The export size 1.0x1.0 is too small or too large"},
        {"too tall", movie, {0, 0}, {1280, 20000}, 30, 0.7, 2, "too small or too large"},
        {"no frame rate", movie, hd, hd, 0, 0.7, 3, "The export frame rate 0.0 is not within 0 to 240"},
        {"frame rate too high", movie, hd, hd, 1000, 0.7, 3, "The export frame rate 1000.0 is not within 0 to 240"},
        {"frame rate not a number", movie, hd, hd, std::nan(""), 0.7, 3, "frame rate"},
        {"no quality", movie, hd, hd, 30, 0, 4, "The export quality 0.0 is not within 0 to 1"},
        {"quality above the highest", movie, hd, hd, 30, 1.5, 4, "The export quality 1.5 is not within 0 to 1"},
        {"quality not a number", movie, hd, hd, 30, std::nan(""), 4, "quality"},
    };
    for (const Case& c : cases) {
        const auto made = ExportSettings::make(c.destination, c.requested, c.recording, c.fps, c.quality);
        if (c.code == 0) {
            // The streamed reason is evaluated only if the assertion fails, so error() is read
            // only when make returned no value.
            ASSERT_TRUE(made) << c.what << ": " << made.error().describe();
            const auto size = ExportSettings::movieSize(c.requested, c.recording);
            // The made sides equal movieSize truncated to int, so make uses the same size rule as
            // the first test.
            EXPECT_EQ(made->width(), int(size.width)) << c.what;
            EXPECT_EQ(made->height(), int(size.height)) << c.what;
            EXPECT_EQ(made->width() % 2, 0) << c.what;
            EXPECT_EQ(made->frameRate(), c.fps) << c.what;
            EXPECT_EQ(made->quality(), c.quality) << c.what;
            EXPECT_EQ(made->destination(), c.destination) << c.what;
            continue;
        }
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(made.error().domain, kExportSettingsDomain) << c.what;
        EXPECT_EQ(made.error().code, c.code) << c.what;
        // The expected message is found as a substring, so the exact number formatting, such as
        // 1280.0, is checked only in cases that give the whole sentence.
        EXPECT_NE(made.error().message.find(c.message), std::string::npos) << c.what << ": " << made.error().message;
    }
}

} // namespace
} // namespace daderuz::render
