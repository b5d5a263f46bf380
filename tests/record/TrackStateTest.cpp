// A sound track's way through a recording (TrackState), step by step: what
// each step gives its owner (a join, a loss to tell or not, a notice at the
// start's bound with its reason) and the track's entry in the recording state
// manager after it. The recordings (record_tests, recording_start_tests,
// sound_rejoin_tests) show the common ways on real sound servers; these are
// the turns they cannot bring about at will.
#include "base/Clock.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "record/TrackState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace daderuz;

namespace {

enum class Do {
    open,             // its writer can take its sound
    joinBeforeMovie,  // sound, the writers' sessions not open yet
    joinInMovie,      // sound, the sessions open
    lose,             // its server goes away ("connection refused")
    boundWaiting,     // the start's bound, its stream waiting for the server
    boundAnswered,    // the start's bound, its server answering
    drop,
};

struct Step {
    Do what;
    // joins / - (join); told / late / ignored (lose); the reason's key or -
    // (bound); dropped / - (drop); - (open)
    const char* gives;
    const char* entry; // none / ready / recording
};

struct Case {
    const char* name;
    bool askedFor;
    std::vector<Step> steps;
};

constexpr const char* kWhy = "connection refused";

const char* entryOf(const record::RecordingStateManager& states)
{
    const auto state = states.state(record::RecordingSource::microphone);
    return !state ? "none" : state->isReady() ? "ready" : state->isRecording() ? "recording" : "other";
}

TEST(TrackState, EachStepGivesWhatTheRulesSayForTheTrack)
{
    const Case cases[] = {
        {"lost before its writer exists: late, told once at the bound with the loss's reason, joins once open",
         true,
         {{Do::lose, "late", "none"},
          {Do::joinBeforeMovie, "-", "none"},
          {Do::boundWaiting, "sound_reason_no_server", "none"},
          {Do::open, "-", "none"},
          {Do::joinInMovie, "joins", "recording"},
          {Do::joinInMovie, "-", "recording"}}},
        {"its writer not ready at the bound: said missing, as any track without sound",
         true,
         {{Do::boundWaiting, "sound_reason_no_answer", "none"}, {Do::open, "-", "none"}}},
        {"its server answered but gave no sound by the bound",
         true,
         {{Do::open, "-", "none"}, {Do::boundAnswered, "sound_reason_no_sound", "none"}}},
        {"a server that went away and answers again by the bound is no absent server",
         true,
         {{Do::open, "-", "none"}, {Do::lose, "late", "none"}, {Do::boundAnswered, "sound_reason_no_sound", "none"}}},
        {"joined before the movie, lost before the bound: told by the loss alone, joins again",
         true,
         {{Do::open, "-", "none"},
          {Do::joinBeforeMovie, "joins", "ready"},
          {Do::lose, "told", "none"},
          {Do::boundWaiting, "-", "none"},
          {Do::joinInMovie, "joins", "recording"}}},
        {"every loss after it joined is told; a second loss while late is not",
         true,
         {{Do::open, "-", "none"},
          {Do::joinInMovie, "joins", "recording"},
          {Do::lose, "told", "none"},
          {Do::lose, "late", "none"},
          {Do::joinInMovie, "joins", "recording"},
          {Do::lose, "told", "none"}}},
        {"told missing at the bound, then joined and lost: told again, from when",
         true,
         {{Do::open, "-", "none"},
          {Do::boundWaiting, "sound_reason_no_answer", "none"},
          {Do::joinInMovie, "joins", "recording"},
          {Do::lose, "told", "none"}}},
        {"dropped while late: never joins, never said missing, losses ignored",
         true,
         {{Do::open, "-", "none"},
          {Do::drop, "dropped", "none"},
          {Do::drop, "-", "none"},
          {Do::joinInMovie, "-", "none"},
          {Do::lose, "ignored", "none"},
          {Do::boundWaiting, "-", "none"}}},
        {"dropped while recording: out of the recording",
         true,
         {{Do::open, "-", "none"}, {Do::joinInMovie, "joins", "recording"}, {Do::drop, "dropped", "none"}}},
        {"not asked for: nothing joins, nothing is told",
         false,
         {{Do::open, "-", "none"},
          {Do::joinInMovie, "-", "none"},
          {Do::lose, "ignored", "none"},
          {Do::boundWaiting, "-", "none"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record::RecordingPauseState pause;
        record::RecordingStateManager states(base::processClock(), pause);
        record::TrackState track(record::RecordingSource::microphone, "The microphone", "microphone_not_recorded",
                                 states);
        // What a recording before left does not carry over.
        track.begin(true);
        track.open();
        (void)track.lose("an earlier recording's loss");
        (void)track.join(base::MediaTime::make(1, 1000), true);
        track.begin(c.askedFor);
        states.reset();
        int64_t ms = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const auto time = base::MediaTime::make(ms += 100, 1000);
            std::string gives = "-";
            switch (step.what) {
            case Do::open:
                track.open();
                break;
            case Do::joinBeforeMovie:
            case Do::joinInMovie:
                if (track.join(time, step.what == Do::joinInMovie)) {
                    gives = "joins";
                    EXPECT_EQ(states.sourceFirstFrameTimes().at(record::RecordingSource::microphone), time);
                }
                break;
            case Do::lose: {
                const auto loss = track.lose(kWhy);
                gives = loss == record::TrackState::Loss::afterJoined ? "told"
                        : loss == record::TrackState::Loss::whileLate ? "late"
                                                                       : "ignored";
                break;
            }
            case Do::boundWaiting:
            case Do::boundAnswered:
                if (const auto missing = track.missingAtBound(step.what == Do::boundWaiting, std::chrono::seconds(3))) {
                    ASSERT_NE(missing->key, nullptr);
                    gives = missing->key;
                    EXPECT_EQ(missing->argument, 3.0);
                    // The log's line names the loss's own reason where the server is away.
                    EXPECT_EQ(missing->text.find(kWhy) != std::string::npos, gives == "sound_reason_no_server")
                        << missing->text;
                }
                break;
            case Do::drop:
                if (track.drop())
                    gives = "dropped";
                break;
            }
            EXPECT_EQ(gives, step.gives);
            EXPECT_STREQ(entryOf(states), step.entry);
        }
    }
}

} // namespace
