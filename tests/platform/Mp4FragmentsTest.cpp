// A fragmented movie cut anywhere by a failed write is trimmed back to a
// file that opens and decodes.
#include "platform/ffmpeg/Mp4Fragments.h"

#include "support/MediaCheck.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Frames decoded from `file`, or -1 when FFmpeg reports any error.
int decodedFrames(const fs::path& file)
{
    std::string errors;
    test::run("ffmpeg -v error -i " + test::quoted(file) + " -f null - 2>&1", &errors);
    if (!errors.empty())
        return -1;
    return static_cast<int>(test::number(
        test::probe(file, "-count_frames -show_streams")["streams"][0]["nb_read_frames"]));
}

TEST(Mp4Fragments, ACutFileIsTrimmedAfterItsLastWholeFragment)
{
    QTemporaryDir dir;
    const fs::path whole = dir.filePath(QStringLiteral("whole.mp4")).toStdString();
    // As the recorder writes it: an empty index up front, quarter-second fragments.
    ASSERT_EQ(test::run("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=30 -t 2 -c:v libx264 -g 30 "
                        "-movflags empty_moov+default_base_moof -frag_duration 250000 " + test::quoted(whole)),
              0);
    const std::string bytes = test::fileBytes(whole);
    const auto boxes = test::topLevelBoxes(bytes);
    std::vector<test::Mp4Box> moofs;
    for (const test::Mp4Box& b : boxes)
        if (b.type == "moof")
            moofs.push_back(b);
    ASSERT_GE(moofs.size(), 4u);
    const test::Mp4Box& fourth = moofs[3];

    // Frames in the first three fragments: the file cut just before the fourth.
    const fs::path cut = dir.filePath(QStringLiteral("cut.mp4")).toStdString();
    writeBytes(cut, bytes.substr(0, fourth.offset));
    const int framesBefore = decodedFrames(cut);
    ASSERT_GT(framesBefore, 0);

    const struct {
        const char* where;
        std::uintmax_t length;
        std::uintmax_t kept;
    } cases[] = {
        {"inside a fragment's index", fourth.offset + 40, fourth.offset},
        {"after an index, before its media", fourth.offset + fourth.size, fourth.offset},
        {"inside a fragment's media", fourth.offset + fourth.size + 100, fourth.offset},
        {"inside a box header", fourth.offset + 5, fourth.offset},
        {"at a fragment's end", fourth.offset, fourth.offset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        writeBytes(cut, bytes.substr(0, c.length));
        const auto kept = platform::ffmpeg::trimAfterLastWholeFragment(cut);
        ASSERT_TRUE(kept) << kept.error().describe();
        EXPECT_EQ(*kept, c.kept);
        EXPECT_EQ(fs::file_size(cut), c.kept);
        EXPECT_EQ(decodedFrames(cut), framesBefore);
    }

    // A whole file is left as it is.
    const auto kept = platform::ffmpeg::trimAfterLastWholeFragment(whole);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, bytes.size());
    EXPECT_EQ(test::fileBytes(whole), bytes);

    EXPECT_FALSE(platform::ffmpeg::trimAfterLastWholeFragment(dir.filePath(QStringLiteral("missing.mp4")).toStdString()));
}

} // namespace
