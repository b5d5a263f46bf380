// Shared helpers of the test programs: a fresh home per run and checks for
// the test rigs (X server, PulseAudio) that scripts/test starts.
#pragma once

#include <QString>
#include <QStringList>

class QProcess;

#include <memory>
#include <string>

namespace daderuz::test {

// How long a test waits for a server or helper process it starts (Xvfb,
// openbox, PulseAudio, a window of its own) to be ready. A limit for one
// that never gets there, not a measure of speed: on two cores beside busy
// processes Xvfb took over 10 s to report its display.
inline constexpr int kRigReadyLimitMs = 60000;

// Capturing and encoding run many times slower in a ThreadSanitizer build
// (scripts/test --tsan) than in the others, and a little slower with
// AddressSanitizer (--sanitize; a loaded machine's camera movie held 22
// pictures where 30 were asked): a test that counts the pictures a recording
// holds expects this many times fewer there. What it checks of each picture
// (order, stamps, gaps) stays the same. Measured in the tests that count
// (three runs each, beside the other test programs of a busy machine): a
// camera movie of 4 s held 116-121 pictures in a plain build, 66-100 with
// AddressSanitizer and 12-16 with ThreadSanitizer; its preview showed 87-91,
// 55-74 and 6-10 in 3 s; a busy encoder's movie 74-75, 71-72 and 7-9
// pictures to judge. So the sanitizers take 1 to 1.8 and 8 to 14 times the
// pictures away, and the counts asked, divided by these, stay at a quarter
// (AddressSanitizer) and at half (ThreadSanitizer) of the fewest a build
// reached or below.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kPictureCountDivisor = 8;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kPictureCountDivisor = 2;
#else
inline constexpr int kPictureCountDivisor = 1;
#endif

// Bounds on how soon our own set-up is done (a record stream set up and its
// first sound in, once its server answers) are this many times longer under
// ThreadSanitizer: there a track joined 0.52-0.59 s after the server
// answered (2 of 6 runs), in plain builds 0.05-0.10 s (bound 0.5 s).
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSetUpBoundFactor = 3;
#else
inline constexpr int kSetUpBoundFactor = 1;
#endif

// How far into the movie a sound track that the server serves from the
// start joins it with its first sound. The movie begins with the screen at
// the press; the microphone is set up once the start's files are written
// (0.1-0.3 s in, 0.50-0.58 s on 2 cores beside six busy loops), and the
// system audio's sound is taken once its file is open. A track that joins
// only after a later loss stands past the first hold or suspension of the
// tests that use it (4 s and more in).
inline constexpr double kTrackJoinBoundSec = 1.2 * kSetUpBoundFactor;

// Points HOME and XDG_{CONFIG,DATA,CACHE,RUNTIME}_HOME at a new folder
// under the system temp dir. Called by the test mains before anything else.
void setUpFreshHome();

// The fresh home made by setUpFreshHome().
QString freshHome();

// What the test mains return: the tests' result. A run that passed removes
// its fresh home (recordings and all, which would otherwise pile up in the
// temporary folder); a failed one keeps it for a look at what was written, as
// does a run with DADERUZ_TEST_KEEP_HOME set (a child whose home its parent reads).
int finishRun(int testsResult);

// Where a test keeps a picture of what it checked, to look at by eye: a file
// `name` in the folder DADERUZ_TEST_SHOTS names (made when missing), or empty
// when that variable is unset and no picture is kept.
QString shotPath(const QString& name);

// True when the CI variable is set: a missing rig then fails instead of skipping.
bool inCi();

// True when an X server answers on $DISPLAY.
bool haveXServer();

// True when a PulseAudio server answers.
bool havePulse();

// Sets an environment variable until the returned handle is dropped, then
// restores what was there before.
std::shared_ptr<void> setEnvForScope(const char* name, const QString& value);

// Runs a shell command, returns its exit code; output into `out` when given.
int run(const std::string& command, std::string* out = nullptr);

// Ids of the process's windows (only those shown when `onlyVisible`), as
// xdotool's search prints them. That search gives up with an X error and
// prints nothing when any window of the display goes away while it reads it,
// which another program sharing the display does at any moment: such a
// search is run again until one completes.
QStringList windowIdsOf(qint64 pid, bool onlyVisible);

// Makes a process not yet started end (SIGTERM) when the test program
// does, however it ends: a server or reader a crashed test leaves running
// would hold CTest's output pipe open and stall the whole run. The signal
// comes when the starting thread ends, so start such processes on the
// thread that lives as long as the test program.
void endWithTestProgram(QProcess& process);

// Asks a started process to end, kills it when it does not within 3 s, and
// waits for it; nothing for a null or finished one.
void stopProcess(QProcess* process);

// Every thread's stack, through gdb where it is installed; else each
// thread's name, state and where in the kernel it waits.
std::string threadStacks();

// Watches the program's tests from a thread of its own. When one test has
// run kTestHangReportAfter, or the program nears the time limit CTest gives
// it (DADERUZ_TEST_TIME_LIMIT, set by tests/CMakeLists.txt), it prints the
// running test's name and threadStacks() to stderr, once each, and lets the
// test go on: a program that CTest kills at its limit otherwise leaves no
// word of where it waited. The test mains call it after InitGoogleTest.
void watchForHangs();

} // namespace daderuz::test

// Skips (developer machine) or fails (CI) when a rig is missing.
#define DZ_REQUIRE_RIG(available, what)                                                        \
    do {                                                                                       \
        if (!(available)) {                                                                    \
            if (::daderuz::test::inCi())                                                       \
                FAIL() << "test rig missing: " << (what);                                      \
            GTEST_SKIP() << "test rig missing: " << (what);                                    \
        }                                                                                      \
    } while (false)
