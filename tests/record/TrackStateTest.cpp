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

enum class TrackDo {
    open,             // its writer can take its sound
    joinBeforeMovie,  // sound, the writers' sessions not open yet
    joinInMovie,      // sound, the sessions open
    lose,             // its server goes away ("connection refused")
    boundWaiting,     // the start's bound, its stream waiting for the server
    boundAnswered,    // the start's bound, its server answering
    drop,
};

struct TrackStep {
    TrackDo what;
    // joins / - (join); told / late / ignored (lose); the reason's key or -
    // (bound); dropped / - (drop); - (open)
    const char* gives;
    const char* entry; // none / ready / recording
};

struct TrackCase {
    const char* name;
    bool askedFor;
    std::vector<TrackStep> steps;
};

constexpr const char* kLossWhy = "connection refused";

const char* trackEntryOf(const record::RecordingStateManager& states)
{
    const auto state = states.state(record::RecordingSource::microphone);
    return !state ? "none" : state->isReady() ? "ready" : state->isRecording() ? "recording" : "other";
}

TEST(TrackState, EachStepGivesWhatTheRulesSayForTheTrack)
{
    const TrackCase cases[] = {
        {"lost before its writer exists: late, told once at the bound with the loss's reason, joins once open",
         true,
         {{TrackDo::lose, "late", "none"},
          {TrackDo::joinBeforeMovie, "-", "none"},
          {TrackDo::boundWaiting, "sound_reason_no_server", "none"},
          {TrackDo::open, "-", "none"},
          {TrackDo::joinInMovie, "joins", "recording"},
          {TrackDo::joinInMovie, "-", "recording"}}},
        {"its writer not ready at the bound: said missing, as any track without sound",
         true,
         {{TrackDo::boundWaiting, "sound_reason_no_answer", "none"}, {TrackDo::open, "-", "none"}}},
        {"its server answered but gave no sound by the bound",
         true,
         {{TrackDo::open, "-", "none"}, {TrackDo::boundAnswered, "sound_reason_no_sound", "none"}}},
        {"a server that went away and answers again by the bound is no absent server",
         true,
         {{TrackDo::open, "-", "none"}, {TrackDo::lose, "late", "none"}, {TrackDo::boundAnswered, "sound_reason_no_sound", "none"}}},
        {"joined before the movie, lost before the bound: told by the loss alone, joins again",
         true,
         {{TrackDo::open, "-", "none"},
          {TrackDo::joinBeforeMovie, "joins", "ready"},
          {TrackDo::lose, "told", "none"},
          {TrackDo::boundWaiting, "-", "none"},
          {TrackDo::joinInMovie, "joins", "recording"}}},
        {"every loss after it joined is told; a second loss while late is not",
         true,
         {{TrackDo::open, "-", "none"},
          {TrackDo::joinInMovie, "joins", "recording"},
          {TrackDo::lose, "told", "none"},
          {TrackDo::lose, "late", "none"},
          {TrackDo::joinInMovie, "joins", "recording"},
          {TrackDo::lose, "told", "none"}}},
        {"told missing at the bound, then joined and lost: told again, from when",
         true,
         {{TrackDo::open, "-", "none"},
          {TrackDo::boundWaiting, "sound_reason_no_answer", "none"},
          {TrackDo::joinInMovie, "joins", "recording"},
          {TrackDo::lose, "told", "none"}}},
        {"dropped while late: never joins, never said missing, losses ignored",
         true,
         {{TrackDo::open, "-", "none"},
          {TrackDo::drop, "dropped", "none"},
          {TrackDo::drop, "-", "none"},
          {TrackDo::joinInMovie, "-", "none"},
          {TrackDo::lose, "ignored", "none"},
          {TrackDo::boundWaiting, "-", "none"}}},
        {"dropped while recording: out of the recording",
         true,
         {{TrackDo::open, "-", "none"}, {TrackDo::joinInMovie, "joins", "recording"}, {TrackDo::drop, "dropped", "none"}}},
        {"not asked for: nothing joins, nothing is told",
         false,
         {{TrackDo::open, "-", "none"},
          {TrackDo::joinInMovie, "-", "none"},
          {TrackDo::lose, "ignored", "none"},
          {TrackDo::boundWaiting, "-", "none"}}},
    };
    for (const TrackCase& c : cases) {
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
            const TrackStep& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const auto time = base::MediaTime::make(ms += 100, 1000);
            std::string gives = "-";
            switch (step.what) {
            case TrackDo::open:
                track.open();
                break;
            case TrackDo::joinBeforeMovie:
            case TrackDo::joinInMovie:
                if (track.join(time, step.what == TrackDo::joinInMovie)) {
                    gives = "joins";
                    EXPECT_EQ(states.sourceFirstFrameTimes().at(record::RecordingSource::microphone), time);
                }
                break;
            case TrackDo::lose: {
                const auto loss = track.lose(kLossWhy);
                gives = loss == record::TrackState::Loss::afterJoined ? "told"
                        : loss == record::TrackState::Loss::whileLate ? "late"
                                                                       : "ignored";
                break;
            }
            case TrackDo::boundWaiting:
            case TrackDo::boundAnswered:
                if (const auto missing = track.missingAtBound(step.what == TrackDo::boundWaiting, std::chrono::seconds(3))) {
                    ASSERT_NE(missing->key, nullptr);
                    gives = missing->key;
                    EXPECT_EQ(missing->argument, 3.0);
                    // The log's line names the loss's own reason where the server is away.
                    EXPECT_EQ(missing->text.find(kLossWhy) != std::string::npos, gives == "sound_reason_no_server")
                        << missing->text;
                }
                break;
            case TrackDo::drop:
                if (track.drop())
                    gives = "dropped";
                break;
            }
            EXPECT_EQ(gives, step.gives);
            EXPECT_STREQ(trackEntryOf(states), step.entry);
        }
    }
}

} // namespace
