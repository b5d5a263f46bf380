// A screen movie whose last packet was cut (a full disk, a crash while the
// recorder wrote it) ends at its last whole picture, in the preview and in
// the export, and the export succeeds.
#include "ExportFixture.h"

#include "render/VideoFrameLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kPictures = 30; // 3 s at 10 a second

// Picture n has the flat luma 20 + 6 n (grey, losslessly encoded, no
// reordering), so each picture read back says its number.
int pictureNumber(int luma) { return static_cast<int>(std::lround((luma - 20) / 6.0)); }

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// The number of the picture the preview shows at `t`.
int previewAt(render::VideoFrameLoader& loader, double t)
{
    loader.seek(t);
    for (int i = 0; i < 2000 && !loader.isSettled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto frame = loader.copyFrame();
    if (!frame)
        return -1;
    return pictureNumber(frame->planes[0][frame->strides[0] * (frame->height / 2) + frame->width / 2]);
}

TEST(CutScreenMovie, EndsAtItsLastWholePictureInThePreviewAndTheExport)
{
    DZ_REQUIRE_RIG(test::run("ffmpeg -version >/dev/null 2>&1") == 0, "the ffmpeg command-line tool");
    enum class Cut { afterItsFirstByte, inItsMiddle, beforeItsLastByte };
    const struct {
        const char* where;
        Cut cut; // where in the last packet the file ends
    } cases[] = {{"one byte into the last packet", Cut::afterItsFirstByte},
                 {"in the middle of the last packet", Cut::inItsMiddle},
                 {"one byte short of the last packet's end", Cut::beforeItsLastByte}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        auto project = test::ExportProject::make("cut-last-packet");
        const fs::path movie = project.folder / "recorded_output.mp4";
        // As the recorder writes it: an empty index up front, quarter-second fragments.
        ASSERT_EQ(test::run("ffmpeg -nostdin -v error -y -f lavfi -i color=black:s=" + std::to_string(kWidth) + "x" +
                            std::to_string(kHeight) + ":r=10:d=3 -vf \"geq=lum='20+6*N':cb=128:cr=128\" "
                            "-c:v libx264 -qp 0 -g 10 -bf 0 -pix_fmt yuv420p "
                            "-movflags empty_moov+default_base_moof -frag_duration 250000 " + test::quoted(movie)),
                  0);
        const auto packets = test::probe(movie, "-show_packets")["packets"];
        ASSERT_EQ(packets.size(), size_t(kPictures));
        const auto& last = packets.back();
        const auto lastPos = static_cast<std::uintmax_t>(std::stoull(last["pos"].get<std::string>()));
        const auto lastSize = static_cast<std::uintmax_t>(std::stoull(last["size"].get<std::string>()));
        ASSERT_GE(lastSize, 3u);
        const std::uintmax_t cutAt = c.cut == Cut::afterItsFirstByte ? lastPos + 1
                                     : c.cut == Cut::inItsMiddle     ? lastPos + lastSize / 2
                                                                     : lastPos + lastSize - 1;
        const std::string bytes = test::fileBytes(movie);
        // The index the muxer appends at its close is lost with the cut, as when the recorder dies.
        ASSERT_LE(lastPos + lastSize, bytes.size());
        writeBytes(movie, bytes.substr(0, cutAt));
        const int lastWhole = kPictures - 2; // every picture but the cut one

        // The preview: each picture at its time, the last whole one from there on.
        {
            auto config = std::make_shared<project::VideoConfig>();
            config->filePaths().setProjectDirectory(project.folder);
            render::VideoFrameLoader loader(config);
            for (int n = 0; n < kPictures; n += 3)
                EXPECT_EQ(previewAt(loader, n / 10.0 + 0.05), std::min(n, lastWhole)) << "preview at picture " << n;
            EXPECT_EQ(previewAt(loader, 2.95), lastWhole);
            EXPECT_EQ(previewAt(loader, 60.0), lastWhole) << "past the end";
        }

        // The export: finished, each frame the picture of its time, ending at the last whole one.
        const fs::path out = project.folder / "exported.mp4";
        test::ExportRun run;
        auto renderer = test::startExport(run, test::exportCopy(project.folder), {kWidth, kHeight}, 10, out);
        renderer.reset();
        test::pumpUntilEnded({&run});
        ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();
        ASSERT_TRUE(fs::exists(out));
        const size_t pictureBytes = size_t(kWidth) * kHeight * 3 / 2;
        const auto frames = test::decodeRawFrames(out, "null", "yuv420p", pictureBytes);
        ASSERT_GE(frames.size(), size_t(lastWhole + 1)) << "every whole picture is exported";
        ASSERT_LE(frames.size(), size_t(kPictures + 1));
        for (size_t n = 0; n < frames.size(); ++n) {
            const auto luma = static_cast<unsigned char>(frames[n][size_t(kWidth) * (kHeight / 2) + kWidth / 2]);
            EXPECT_EQ(pictureNumber(luma), std::min<int>(int(n), lastWhole)) << "exported frame " << n;
        }
    }
}

} // namespace
