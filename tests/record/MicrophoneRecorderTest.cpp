// The microphone recorder between a real sound server and a real writer: a
// tone played into the rig's microphone is recorded while the writer's input
// is held full for a while, as when its encoder is starved on a loaded
// machine. The writer is the real FFmpeg one; only its readiness is held.
#include "HeldBackWriter.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"

#include "base/EventPump.h"
#include "base/ProjectLogger.h"
#include "base/UserDefaults.h"
#include "platform/MediaWriter.h"
#include "record/AudioDeviceManager.h"
#include "record/MicrophoneRecorder.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

class MicrophoneRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        m_sound = test::OwnSoundServer::start(&error);
        DZ_REQUIRE_RIG(m_sound, "PulseAudio: " + error.toStdString());
        m_useSound = m_sound->useInThisProcess();
        ASSERT_GE(test::OwnSoundServer::loadModule("module-null-sink sink_name=micsrc"), 0);
        ASSERT_GE(test::OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor"), 0);
        m_devices.saveMicrophoneDeviceID(QStringLiteral("mic"));
        ASSERT_TRUE(test::startTonePlayer(m_tone, QStringLiteral("micsrc"), 44100));
    }
    void TearDown() override
    {
        m_tone.kill();
        m_tone.waitForFinished(3000);
    }

    // The lines of the project log in `folder`.
    static std::string logText(const fs::path& folder)
    {
        base::log::flush();
        std::string all;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

    // Sound the project log says was lost: a stretch the writer's queue had
    // no room for, one that never came from the source, or the end of a
    // track whose sound did not come before the stop (`trackSec` long).
    struct Loss {
        double atSec; // on the file's time line
        double sec;
        bool writerFull;
    };
    static std::vector<Loss> loggedLosses(const std::string& log, double trackSec)
    {
        static const std::regex full(
            R"(Writer input is not ready for more data: ([0-9.]+) s of .* lost at ([0-9.]+) s)");
        static const std::regex missing(
            R"(does not follow on at ([0-9.]+) s into the recording: ([0-9.]+) ms missing)");
        static const std::regex late(R"(before the stop did not arrive .*: the last ([0-9.]+) s of the track)");
        std::vector<Loss> out;
        for (std::sregex_iterator m(log.begin(), log.end(), full), none; m != none; ++m)
            out.push_back({std::stod((*m)[2]), std::stod((*m)[1]), true});
        for (std::sregex_iterator m(log.begin(), log.end(), missing), none; m != none; ++m) {
            const double sec = std::stod((*m)[2]) / 1000;
            out.push_back({std::stod((*m)[1]) - sec, sec, false});
        }
        for (std::sregex_iterator m(log.begin(), log.end(), late), none; m != none; ++m)
            out.push_back({trackSec - std::stod((*m)[1]), std::stod((*m)[1]), false});
        return out;
    }

    std::unique_ptr<test::OwnSoundServer> m_sound;
    std::shared_ptr<void> m_useSound;
    QProcess m_tone;
    QTemporaryDir m_dir;
    fs::path m_folder{m_dir.path().toStdString()};
    base::UserDefaults m_ud{m_dir.filePath(QStringLiteral("settings.conf"))};
    record::AudioDeviceManager m_devices{m_ud};
    record::RecordingPauseState m_pause;
    record::RecordingStateManager m_states{base::processClock(), m_pause};
};

TEST_F(MicrophoneRecorderTest, AWriterHeldBackGetsEverySampleInOrderOrALoggedSilenceWhenTheQueueIsFull)
{
    struct Case {
        const char* name;
        size_t queueChunks;
        bool lost;
    };
    const Case cases[] = {
        {"the recording's room: nothing is lost", record::AudioWriterFeed::kQueueChunks, false},
        {"room for 0.2 s: the rest of the hold is silence, logged once", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_folder / (std::string(c.lost ? "lost" : "kept") + ".m4a");
        auto made = platform::MediaWriter::makeAudioWriter(file, record::AudioDeviceManager::microphoneWriterSettings());
        ASSERT_TRUE(made);
        auto writer = std::make_shared<test::HeldBackWriter>(std::move(*made));
        ASSERT_TRUE(writer->startWriting());

        const fs::path logFolder = m_folder / (std::string(c.lost ? "lost" : "kept") + "-log");
        auto logger = base::ProjectLogger::shared().makeProjectSink(logFolder);
        record::MicrophoneRecorder recorder(m_devices, m_states, c.queueChunks);
        recorder.setupAudioCapture(logger);
        std::atomic<bool> sessionStarted{false};
        std::atomic<int> failures{0};
        record::MicrophoneRecorder::Target target;
        target.writer = writer;
        target.recordingTime = [](int64_t ns) { return std::optional(base::MediaTime::make(ns, 1'000'000'000)); };
        target.sessionStarted = [&] { return sessionStarted.load(); };
        target.takesSoundAt = [](base::MediaTime) { return true; };
        target.didFail = [&](const base::Error&) { ++failures; };
        target.writeFailed = [&](const base::Error&) { ++failures; };
        recorder.setTarget(target);
        const auto running = recorder.startRunning();
        ASSERT_TRUE(running) << running.error().describe();
        const int64_t startNs = base::nowNs();
        ASSERT_TRUE(writer->startSession(base::MediaTime::make(startNs, 1'000'000'000)));
        // As the screen's session start does: the log places sound on the file's time line.
        m_states.setSourceRecordingTime(base::MediaTime::make(startNs, 1'000'000'000));
        sessionStarted = true;
        const auto sinceStart = [&] { return static_cast<double>(base::nowNs() - startNs) / 1e9; };

        test::pumpUntil([] { return false; }, 1000);
        const double heldFromSec = sinceStart();
        writer->held = true;
        test::pumpUntil([] { return false; }, 1500);
        writer->held = false;
        const double heldToSec = sinceStart();
        test::pumpUntil([] { return false; }, 1500);

        // As the recording's stop does: the session ends, the recorder hands
        // over what waits, then the writer's input ends.
        const int64_t endNs = base::nowNs();
        writer->endSession(base::MediaTime::make(endNs, 1'000'000'000));
        recorder.stopRecording();
        writer->markAsFinished();
        std::atomic<bool> finished{false};
        writer->finishWriting([&](const base::VoidResult& outcome) {
            EXPECT_TRUE(outcome) << outcome.error().describe();
            finished = true;
        });
        ASSERT_TRUE(test::pumpUntil([&] { return finished.load(); }, 20000));
        recorder.setTarget({});
        EXPECT_EQ(failures, 0);
        EXPECT_GT(writer->refused, 0) << "the writer was met full";

        const auto samples = test::decodeMono(file);
        // The track lasts its session, give or take the last AAC frame (1024 samples).
        EXPECT_NEAR(static_cast<double>(samples.size()) / 44100.0, static_cast<double>(endNs - startNs) / 1e9, 0.025);
        std::vector<float> pcm(samples.begin(), samples.end());
        const auto tone = test::toneBreaks(pcm, 44100);
        ASSERT_GE(tone.firstSec, 0) << "the tone is recorded: " << tone.refused;
        EXPECT_GT(tone.lastSec - tone.firstSec, 3.0) << "the tone from " << tone.firstSec << " s to " << tone.lastSec << " s";

        const std::string log = logText(logFolder);
        const double trackSec = static_cast<double>(endNs - startNs) / 1e9;
        const auto losses = loggedLosses(log, trackSec);
        const std::string breaks = test::describeBreaks(tone.breaks);
        // Load may lose sound besides the hold (the feed's thread starved
        // while it catches up, the source not following on, the stop given
        // up on the writer): every loss must be logged, and the hold's must
        // be there, lasting the hold but the queue's room; with the
        // recording's room the writer loses nothing.
        const auto writerFull = std::ranges::find_if(losses, [&](const Loss& l) {
            return l.writerFull && l.atSec > heldFromSec - 0.1 && l.atSec < heldToSec &&
                   l.sec > heldToSec - heldFromSec - 0.5;
        });
        if (c.lost)
            EXPECT_NE(writerFull, losses.end()) << "held from " << heldFromSec << " s to " << heldToSec << " s\n" << log;
        else
            EXPECT_TRUE(std::ranges::none_of(losses, &Loss::writerFull)) << log;
        const auto loggedWithin = [&](double fromSec, double toSec) {
            double sec = 0;
            for (const Loss& l : losses)
                sec += std::max(0.0, std::min(l.atSec + l.sec, toSec) - std::max(l.atSec, fromSec));
            return sec;
        };
        double silentSec = 0;
        for (const auto& b : tone.breaks) {
            EXPECT_FALSE(b.spliced) << "a loss is silence on the time line, never a splice; breaks:" << breaks;
            EXPECT_TRUE(std::ranges::any_of(losses, [&](const Loss& l) { return std::fabs(l.atSec - b.atSec) < 0.01; }))
                << "silence that no loss logged; breaks:" << breaks << "\n" << log;
            silentSec += b.silentSec;
        }
        EXPECT_NEAR(silentSec, loggedWithin(tone.firstSec, tone.lastSec), 0.01 * static_cast<double>(losses.size()))
            << "breaks:" << breaks << "\n" << log;
        // The tone's last full window ends within two windows of the track's
        // end, but where sound lost there was logged.
        EXPECT_LT(trackSec - tone.lastSec - loggedWithin(tone.lastSec, trackSec), 0.045)
            << "silence at the end that no loss logged: the tone ends at " << tone.lastSec << " s of " << trackSec
            << " s\n" << log;
    }
}

} // namespace
