// Damaged media through every reader that decodes a stream: each gives the
// frames that lie before the damage, in order and unchanged, and then its own
// error (or, for an empty stream, simply its end). The damaged files are made
// from small generated clips, cut or overwritten here.
#include "platform/AudioFileDecoder.h"
#include "platform/AudioFileReader.h"
#include "platform/MovieReader.h"
#include "platform/SeekableVideoSource.h"

#include "support/MediaCheck.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::platform {
namespace {

namespace fs = std::filesystem;

constexpr double kFrameSec = 0.1; // 2 s clips at 10 fps, a key frame every 5
constexpr int kRate = AudioFileDecoder::kSampleRate;
constexpr int kChannels = AudioFileDecoder::kChannels;

fs::path folder()
{
    const fs::path f = fs::path(test::freshHome().toStdString()) / "media-damage";
    fs::create_directories(f);
    return f;
}

// Fragmented files, as the recorder writes them: a file cut anywhere still
// opens and reads up to the cut. Made once per run.
fs::path makeClip(const char* name, const std::string& source)
{
    const fs::path f = folder() / name;
    EXPECT_EQ(test::run("ffmpeg -nostdin -v error -y -f lavfi -i " + source +
                        " -movflags frag_keyframe+empty_moov " + test::quoted(f)),
              0);
    return f;
}

const fs::path& videoClip()
{
    static const fs::path file = makeClip(
        "clip.mp4", "testsrc2=s=64x48:r=10 -t 2 -c:v libx264 -preset ultrafast -g 5 -bf 0 -pix_fmt yuv420p");
    return file;
}

const fs::path& audioClip()
{
    static const fs::path file = makeClip("tone.m4a", "sine=f=440:r=48000:d=1 -ac 2 -c:a aac -b:a 96k");
    return file;
}

struct Packet {
    int64_t pos = 0;
    int64_t size = 0;
    double durationSec = 0;
};

std::vector<Packet> packets(const fs::path& file)
{
    std::vector<Packet> out;
    const nlohmann::json probed = test::probe(file, "-show_packets");
    // ffprobe leaves out what a packet lacks (the first sound packet of a
    // fragmented file has no duration); a missing key must not be read
    // through the const operator[], which does not check.
    const auto field = [](const nlohmann::json& packet, const char* key) {
        return packet.contains(key) ? test::number(packet.at(key)) : 0.0;
    };
    for (const auto& p : probed.value("packets", nlohmann::json::array()))
        out.push_back({static_cast<int64_t>(field(p, "pos")), static_cast<int64_t>(field(p, "size")),
                       field(p, "duration_time")});
    if (out.size() < 13)
        ADD_FAILURE() << "too few packets in " << file;
    out.resize(std::max<std::size_t>(out.size(), 13));
    return out;
}

// Where the file's "moov" box ends: the header with the tracks, before any
// media.
int64_t endOfHeader(const fs::path& file)
{
    const std::string bytes = test::fileBytes(file);
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
        const uint32_t size = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
        at += size;
        if (bytes.compare(at - size + 4, 4, "moov") == 0)
            return static_cast<int64_t>(at);
        if (size < 8)
            break;
    }
    ADD_FAILURE() << "no moov box in " << file;
    return 0;
}

fs::path damagedCopy(const fs::path& clip, const std::string& name, const std::function<void(const fs::path&)>& damage)
{
    const fs::path copy = folder() / name;
    fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
    damage(copy);
    return copy;
}

void cutAt(const fs::path& file, int64_t size) { fs::resize_file(file, static_cast<std::uintmax_t>(size)); }

// Overwrites the length of the packet's first unit: the decoder cannot split
// the packet and refuses it.
void overwriteStart(const fs::path& file, int64_t pos)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(pos);
    f.write("\xff\xff\xff\xff", 4);
}

struct Case {
    const char* name;
    bool video;
    // Makes the damaged file; returns how many frames (video) or seconds of
    // sound (audio) lie before the damage.
    std::function<fs::path(double& before)> make;
    const char* error; // the words of the readers' error; empty: the stream just ends
};

std::vector<Case> cases()
{
    return {
        // A crash or a full disk while the recorder wrote: the pictures end at
        // the last whole one, as if the file ended there.
        {"a movie cut inside a frame", true,
         [](double& before) {
             const auto p = packets(videoClip());
             before = 12;
             return damagedCopy(videoClip(), "cut.mp4", [&](const fs::path& f) { cutAt(f, p[12].pos + p[12].size / 2); });
         },
         ""},
        {"a movie with a corrupt packet in the middle", true,
         [](double& before) {
             const auto p = packets(videoClip());
             before = 12;
             return damagedCopy(videoClip(), "corrupt.mp4", [&](const fs::path& f) { overwriteStart(f, p[12].pos); });
         },
         "damaged data at 1.20 s"},
        {"an empty movie stream", true,
         [](double& before) {
             before = 0;
             return damagedCopy(videoClip(), "empty.mp4", [](const fs::path& f) { cutAt(f, endOfHeader(f)); });
         },
         ""},
        {"an audio file ending without a final frame", false,
         [](double& before) {
             const auto p = packets(audioClip());
             before = -p.back().durationSec; // the whole sound but its last frame
             return damagedCopy(audioClip(), "cut.m4a",
                                [&](const fs::path& f) { cutAt(f, p.back().pos + p.back().size / 2); });
         },
         "a packet cut short"},
        {"an empty audio stream", false,
         [](double& before) {
             before = 0;
             return damagedCopy(audioClip(), "empty.m4a", [](const fs::path& f) { cutAt(f, endOfHeader(f)); });
         },
         ""},
    };
}

void expectError(const std::optional<base::Error>& error, const char* words, const char* reader)
{
    if (*words == 0) {
        EXPECT_FALSE(error) << reader << ": " << error->describe();
        return;
    }
    ASSERT_TRUE(error) << reader << " gave no error";
    EXPECT_NE(error->message.find(words), std::string::npos) << reader << ": " << error->describe();
}

void checkVideoReaders(const fs::path& file, int before, const char* words)
{
    // The export's reader: every frame in turn, then the error.
    auto reader = MovieReader::open(file, 2);
    ASSERT_TRUE(reader) << reader.error().describe();
    std::vector<double> times;
    std::optional<base::Error> error;
    for (;;) {
        auto frame = (*reader)->nextFrame();
        if (!frame) {
            error = frame.error();
            break;
        }
        if (!*frame)
            break;
        times.push_back((*frame)->timeSec);
    }
    ASSERT_EQ(times.size(), static_cast<std::size_t>(before));
    for (int i = 0; i < before; ++i)
        EXPECT_NEAR(times[static_cast<std::size_t>(i)], i * kFrameSec, 1e-6);
    expectError(error, words, "MovieReader");
    if (error) {
        EXPECT_EQ(error->code, static_cast<int>(MovieReaderError::decodingFailed));
    }

    // The preview's reader: every time before the damage shows its frame,
    // a time past it gives the error.
    auto source = openSeekableVideoSource(file, 2);
    ASSERT_TRUE(source) << source.error().describe();
    for (int i = 0; i < before; ++i) {
        auto frame = (*source)->frameAt((i + 0.5) * kFrameSec);
        ASSERT_TRUE(frame) << i << ": " << frame.error().describe();
        ASSERT_TRUE(*frame) << i;
        EXPECT_NEAR((*frame)->timeSec, i * kFrameSec, 1e-6);
    }
    auto past = (*source)->frameAt((before + 0.5) * kFrameSec);
    if (*words == 0) {
        ASSERT_TRUE(past) << past.error().describe();
        EXPECT_EQ(past->has_value(), before > 0);
    } else {
        expectError(past ? std::nullopt : std::optional(past.error()), words, "SeekableVideoSource");
    }
}

std::vector<float> readAll(AudioFileReader& reader, std::optional<base::Error>& error)
{
    std::vector<float> out;
    std::vector<float> chunk(1000 * kChannels);
    for (;;) {
        auto got = reader.read(chunk.data(), 1000);
        if (!got) {
            error = got.error();
            return out;
        }
        if (*got == 0)
            return out;
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got) * kChannels);
    }
}

void checkAudioReaders(const fs::path& file, double beforeSec, const char* words)
{
    // The intact sound, for what lies before the damage.
    std::optional<base::Error> intactError;
    auto intactReader = AudioFileReader::open(audioClip(), kRate, kChannels);
    ASSERT_TRUE(intactReader) << intactReader.error().describe();
    const std::vector<float> intact = readAll(**intactReader, intactError);
    ASSERT_FALSE(intactError) << intactError->describe();
    const auto intactFrames = static_cast<long>(intact.size() / kChannels);
    // Negative: that much less than the whole.
    const long expected = beforeSec < 0 ? intactFrames + std::lround(beforeSec * kRate) : std::lround(beforeSec * kRate);

    // The export's reader.
    auto reader = AudioFileReader::open(file, kRate, kChannels);
    ASSERT_TRUE(reader) << reader.error().describe();
    std::optional<base::Error> error;
    const std::vector<float> read = readAll(**reader, error);
    ASSERT_EQ(static_cast<long>(read.size() / kChannels), expected);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), intact.begin()));
    expectError(error, words, "AudioFileReader");
    if (error) {
        EXPECT_EQ(error->code, static_cast<int>(AudioFileReaderError::decodingFailed));
    }

    // The preview's reader: the track ends at the damage and says why.
    auto decoder = openAudioFileDecoder(file);
    ASSERT_TRUE(decoder) << decoder.error().describe();
    std::vector<float> played(static_cast<std::size_t>(intactFrames + kRate) * kChannels);
    const int got = (*decoder)->read(played.data(), static_cast<int>(intactFrames + kRate));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::equal(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(got) * kChannels,
                           intact.begin()));
    expectError((*decoder)->error(), words, "AudioFileDecoder");
}

TEST(MediaReaders, GiveTheFramesBeforeTheDamageThenTheirError)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        double before = 0;
        const fs::path file = c.make(before);
        if (c.video)
            checkVideoReaders(file, static_cast<int>(before), c.error);
        else
            checkAudioReaders(file, before, c.error);
    }
}

} // namespace
} // namespace daderuz::platform
