/*
 * Checks the audio file decoder on real AAC files made by ffmpeg. One test reads a whole 15 s
 * pink-noise track, then seeks to several times and cross-correlates what follows against that
 * reading to see where each seek landed. The other checks that reading past the end gives nothing,
 * that a seek near the end gives only the tail, and that a text file fails to open.
 */
#include "platform/AudioFileDecoder.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace daderuz;
using platform::AudioFileDecoder;

constexpr int kRate = AudioFileDecoder::kSampleRate;

std::vector<float> readAll(AudioFileDecoder& decoder, int frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames) * AudioFileDecoder::kChannels);
    // read returns how many frames it delivered, so the buffer shrinks to that count times the
    // channels; an empty vector means nothing came.
    out.resize(static_cast<std::size_t>(decoder.read(out.data(), frames)) * AudioFileDecoder::kChannels);
    return out;
}

// The lag (in frames) at which `part` best matches `whole` around `centre`.
int bestLag(const std::vector<float>& whole, const std::vector<float>& part, long centre, int range)
{
    // Starting below zero means only a positive correlation wins; if none does, lag 0 is returned.
    double best = -1;
    int bestAt = 0;
    for (int lag = -range; lag <= range; ++lag) {
        double dot = 0;
        // Only the first channel (every second float) is compared; the index must stay inside
        // whole, which the size check after the full read ensures here: 12.5 s plus 3000 plus 4096
        // frames is 607096, under 672000.
        for (std::size_t i = 0; i < part.size(); i += 2)
            dot += part[i] * whole[static_cast<std::size_t>((centre + lag) * 2) + i];
        if (dot > best) {
            best = dot;
            bestAt = lag;
        }
    }
    return bestAt;
}

// A seek lands on the asked sample: what follows is what a reading from the
// start gives at that time, within one AAC frame (1024 samples), and the
// position says so exactly.
TEST(AudioFileDecoder, SeeksExactlyIntoAnAacTrack)
{
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/noise.m4a";
    ASSERT_EQ(test::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                        "anoisesrc=d=15:c=pink:r=48000:a=0.3:s=7 "
                        "-ac 2 -c:a aac -b:a 128k '"
                  + file + "'"),
        0);
    auto decoder = platform::openAudioFileDecoder(file);
    ASSERT_TRUE(decoder.has_value()) << decoder.error().describe();
    const std::vector<float> whole = readAll(**decoder, 15 * kRate);
    ASSERT_GT(whole.size(), static_cast<std::size_t>(14 * kRate * 2));
    // 12.5 comes first and last, so seeks go backwards twice and then forwards across most of the
    // file.
    for (double t : { 12.5, 3.0, 0.25, 12.5 }) {
        ASSERT_TRUE((*decoder)->seek(t).has_value());
        EXPECT_DOUBLE_EQ((*decoder)->position(), t);
        const std::vector<float> part = readAll(**decoder, 4096);
        ASSERT_EQ(part.size(), 4096u * 2);
        EXPECT_NEAR((*decoder)->position(), t + 4096.0 / kRate, 1e-9);
        const int lag = bestLag(whole, part, std::lround(t * kRate), 3000);
        EXPECT_LE(std::abs(lag), 1024) << "t = " << t;
    }
}

// Past the end nothing more comes; a file that is no audio is an error.
TEST(AudioFileDecoder, EndsAtTheEndAndRefusesWhatIsNoAudio)
{
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/tone.m4a";
    ASSERT_EQ(test::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                        "sine=d=1:r=48000 -c:a aac '"
                  + file + "'"),
        0);
    auto decoder = platform::openAudioFileDecoder(file);
    ASSERT_TRUE(decoder.has_value());
    ASSERT_TRUE((*decoder)->seek(5.0).has_value());
    EXPECT_TRUE(readAll(**decoder, 1024).empty());
    ASSERT_TRUE((*decoder)->seek(0.9).has_value());
    const std::size_t tail = readAll(**decoder, kRate).size() / 2;
    // A 1 s tone sought to 0.9 s leaves about 4800 frames; 1100 allows roughly one AAC frame
    // either way.
    EXPECT_NEAR(static_cast<double>(tail), 0.1 * kRate, 1100);

    const std::string text = dir.path().toStdString() + "/text.m4a";
    ASSERT_EQ(test::run("echo hello > '" + text + "'"), 0);
    EXPECT_FALSE(platform::openAudioFileDecoder(text).has_value());
}

} // namespace
