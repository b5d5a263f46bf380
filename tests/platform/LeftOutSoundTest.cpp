// Sound a record stream leaves out as from before it began (a server catching
// up on the time it stood still hands it over first, one buffer at a time)
// is told in the log once, with its total, where the run's sound begins, or
// where the run ends when no sound of it began: the stream's own handling of
// its timestamper's pieces (PulseRecordStream::takeReady), fed the burst a
// held start brings. One line per buffer was 742 lines within 0.1 s.
#include "base/Log.h"
#include "base/ProjectLogger.h"
#include "platform/AudioTimestamper.h"
#include "platform/pulse/PulseRecordStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using daderuz::platform::AudioTimestamper;
using daderuz::platform::pulse::PulseRecordStream;

namespace {

constexpr int64_t kLeftOutMs = 1'000'000;
constexpr int kLeftOutRate = 48000;
constexpr int64_t kLeftOutBuffer = 480; // 10 ms

// The application log's lines that hold `text`.
std::vector<std::string> logLines(const std::string& text)
{
    daderuz::base::log::flush();
    std::vector<std::string> found;
    for (const auto& file : daderuz::base::ProjectLogger::shared().systemLogger().logFiles()) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
    }
    return found;
}

TEST(LeftOutSound, IsToldOnceWithItsTotalWhereTheRunsSoundBeginsOrTheRunEnds)
{
    struct Case {
        const char* label;      // names the stream in the log, one per case
        int64_t beganMs;        // when the stream began
        bool soundBegins;       // else the run ends before sound of after the beginning came
    };
    for (const Case& c : {Case{"Left-out case sound begins", 1000, true},
                          Case{"Left-out case run ends first", 9000, false}}) {
        SCOPED_TRACE(c.label);
        // The server held 700 ms of sound made before 1000 ms, which comes
        // first (read at its pace for 200 ms, then at once), then the sound
        // as it is made, to 4300 ms. The server answers after every tenth
        // buffer (AudioTimestamperTest: with the stream begun at 1000 ms, the
        // 700 ms are left out and the rest stamped from 1000 ms on).
        AudioTimestamper timestamper(kLeftOutRate);
        timestamper.setStreamBegan(c.beganMs * kLeftOutMs);
        int64_t leftOut = 0;
        int64_t taken = 0;
        int64_t stamped = 0;
        int64_t leftOutFrames = 0;
        int leftOutPieces = 0;
        // Buffer i: when it arrives, and how long its sound had waited.
        const auto arrivalUs = [](int64_t i) {
            return i < 20 ? (1010 + 10 * i) * 1000 : i < 90 ? 1'200'000 + (i - 20) * 100 : (310 + 10 * i) * 1000;
        };
        const auto waitedMs = [](int64_t i) { return i >= 20 && i < 90 ? (90 - i) * 10 : 10; };
        for (int64_t i = 0; i < 400; ++i) {
            timestamper.add(arrivalUs(i) * 1000, waitedMs(i) * kLeftOutMs, kLeftOutBuffer);
            const int64_t madeFrames = (arrivalUs(i) / 1000 - 300) * kLeftOutRate / 1000;
            if (i % 10 == 0)
                timestamper.observeServer(arrivalUs(i) * 1000, madeFrames - (i + 1) * kLeftOutBuffer);
            PulseRecordStream::takeReady(timestamper, leftOut, c.label, kLeftOutRate,
                                         [&](const AudioTimestamper::Piece& piece) {
                                             taken += piece.frames;
                                             stamped += piece.stampNs ? piece.frames : 0;
                                             leftOutPieces += !piece.stampNs;
                                             leftOutFrames += piece.stampNs ? 0 : piece.frames;
                                         });
        }
        if (!c.soundBegins)
            PulseRecordStream::tellLeftOut(leftOut, c.label, kLeftOutRate); // as the run ends
        EXPECT_EQ(stamped > 0, c.soundBegins);
        if (c.soundBegins) {
            EXPECT_EQ(leftOutFrames, 70 * kLeftOutBuffer) << "the sound made before the stream began";
        }
        EXPECT_GT(leftOutPieces, 1) << "the sound of before came in pieces";
        EXPECT_EQ(taken, stamped + leftOutFrames) << "every piece handed on";
        EXPECT_EQ(leftOut, 0) << "nothing left untold";
        const std::vector<std::string> lines = logLines(std::string(c.label) + ":");
        EXPECT_EQ(lines.size(), 1u) << "lines told for " << leftOutPieces << " pieces left out; the first: "
                                    << (lines.empty() ? "" : lines.front());
        if (lines.size() != 1)
            continue;
        const std::string total = fmt::format(": {:.1f} ms of sound from before the stream began left out",
                                              static_cast<double>(leftOutFrames) * 1e3 / kLeftOutRate);
        EXPECT_NE(lines.front().find(total), std::string::npos) << lines.front() << " (expected" << total << ")";
    }
}

} // namespace
