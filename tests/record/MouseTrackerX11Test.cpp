// The mouse tracker on the real platform pieces, on an X server of the
// test's own with a helper window showing cursors and, for the caret, an
// accessibility bus with a Qt line edit.
#include "TrackerFixtures.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "platform/CursorTheme.h"
#include "platform/InputListener.h"
#include "project/CursorImageStore.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <sstream>
#include <thread>

using namespace daderuz;
using namespace daderuz::record;
using record::fixtures::FakeRecording;
using record::fixtures::ProjectFolder;

namespace {

bool haveXvfb() { return daderuz::test::run("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") == 0; }

template <class Pred>
bool eventually(Pred pred)
{
    for (int i = 0; i < 250; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Leaves the accessibility and session buses out of this process while it lives.
class NoBus {
public:
    NoBus()
    {
        for (const char* v : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"})
            if (const char* value = std::getenv(v)) {
                m_saved.emplace_back(v, value);
                ::unsetenv(v);
            }
    }
    ~NoBus()
    {
        for (const auto& [k, v] : m_saved)
            ::setenv(k.c_str(), v.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

struct LiveTracker {
    std::shared_ptr<FakeRecording> recording = std::make_shared<FakeRecording>();
    ProjectFolder folder;
    std::unique_ptr<MouseTracker> tracker;

    LiveTracker()
    {
        recording->sessionStartNs = base::nowNs();
        tracker = std::make_unique<MouseTracker>(MouseTracker::DisplayGeometry::single(1920, 1080), folder.logger,
                                                 std::nullopt, std::make_shared<project::VideoConfig>(), 1.0,
                                                 recording);
        tracker->setCurrentProjectDirectory(folder.path);
        tracker->startTracking();
    }
    bool hasMouse(const std::function<bool(const MouseTracker::MouseEvent&)>& pred) const
    {
        for (const auto& e : tracker->mouseEvents())
            if (pred(e))
                return true;
        return false;
    }
};

// The real listener, telling the test where the last move it handed to the
// tracker went (once the tracker has handled it).
class WatchedListener final : public platform::InputListener {
public:
    explicit WatchedListener(std::unique_ptr<platform::InputListener> inner) : m_inner(std::move(inner)) {}

    std::atomic<double> lastMoveX{-1};

    base::VoidResult start(EventHandler onEvent, DeathHandler onDied) override
    {
        return m_inner->start(
            [this, onEvent = std::move(onEvent)](const platform::InputEvent& e) {
                onEvent(e);
                if (e.type == platform::InputEventType::mouseMoved)
                    lastMoveX = e.x;
            },
            std::move(onDied));
    }
    void stop() override { m_inner->stop(); }
    [[nodiscard]] std::optional<platform::InputEvent> startPosition() const override { return m_inner->startPosition(); }

private:
    std::unique_ptr<platform::InputListener> m_inner;
};

QStringList helper(const QStringList& args)
{
    QStringList argv{"env", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    // Without a bus of the test's own, none is launched for the helper either.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        argv << "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";
    argv << DZ_INPUT_HELPER;
    return argv + args;
}

} // namespace

TEST(MouseTrackerX11, RecordsClicksCursorKindsAndKeysAndStoresEveryCursor)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    NoBus noBus;
    daderuz::test::OwnDisplayForThisProcess x;
    ASSERT_TRUE(x.start());
    auto window = x.server->startProcess(helper({"cursor", "ibeam"}), "ready");
    ASSERT_TRUE(window);
    ASSERT_EQ(daderuz::test::run("xdotool mousemove 100 100 sleep 0.2"), 0);
    LiveTracker live;
    // Where the pointer stands, with its cursor, is read at the start: the
    // first record, at time 0, before any event.
    ASSERT_TRUE(eventually([&] { return !live.tracker->mouseEvents().empty(); }));
    const auto first = live.tracker->mouseEvents().front();
    EXPECT_EQ(first.timestamp, 0.0);
    EXPECT_EQ(first.position, (base::Point{100, 100}));
    EXPECT_EQ(first.cursorType.rawValue(), "iBeam");

    ASSERT_EQ(daderuz::test::run("xdotool click 1"), 0);
    ASSERT_TRUE(eventually([&] { return live.hasMouse([](const auto& e) { return e.eventType == project::MouseEventType::leftMouseUp; }); }));
    for (const auto& e : live.tracker->mouseEvents())
        if (e.eventType == project::MouseEventType::leftMouseDown || e.eventType == project::MouseEventType::leftMouseUp) {
            EXPECT_EQ(e.position, (base::Point{100, 100}));
            EXPECT_EQ(e.cursorType.rawValue(), "iBeam");
        }

    daderuz::test::OwnXServer::endProcess(window);
    window = x.server->startProcess(helper({"cursor", "bitmap"}), "ready");
    ASSERT_TRUE(window);
    ASSERT_TRUE(eventually([&] {
        daderuz::test::run("xdotool mousemove_relative 3 0");
        return live.hasMouse([](const auto& e) { return e.cursorType.isCustom(); });
    }));

    ASSERT_EQ(daderuz::test::run("xdotool type ab"), 0);
    ASSERT_TRUE(eventually([&] { return live.tracker->keyboardEvents().size() >= 4; }));
    live.tracker->stopTracking();

    const auto keys = live.tracker->keyboardEvents();
    ASSERT_EQ(keys.size(), 4u);
    std::string typed;
    for (const auto& k : keys) {
        typed += k.characters + (k.isPressed ? "v" : "^");
        EXPECT_EQ(k.position, (base::Point{0, 0})); // no accessible focus
    }
    EXPECT_EQ(typed, "ava^bvb^");
    EXPECT_NE(live.folder.logText().find("Failed to retrieve position."), std::string::npos);

    // The store: every theme kind and the custom cursor, each with its PNG.
    const auto infos = project::cursorstore::loadCursorInfo(live.folder.path);
    std::set<std::string> described;
    for (const auto& info : infos) {
        described.insert(info.type.rawValue());
        EXPECT_TRUE(std::filesystem::exists(live.folder.path / "cursors" / (info.type.rawValue() + ".png")));
    }
    for (const auto& system : platform::loadSystemCursors())
        EXPECT_TRUE(described.count(std::string(system.kind))) << system.kind;
    std::string custom;
    for (const auto& e : live.tracker->mouseEvents())
        if (e.cursorType.isCustom())
            custom = e.cursorType.rawValue();
    EXPECT_TRUE(described.count(custom)) << custom;
    const auto mouseFile = base::json::parse(live.folder.read("recorded_output_mouse.json"));
    ASSERT_TRUE(mouseFile);
    EXPECT_EQ(mouseFile->size(), live.tracker->mouseEvents().size());
}

TEST(MouseTrackerX11, AKeyInAFocusedLineEditIsPlacedByTheCaretRule)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    const bool haveAtspi =
        daderuz::test::run("command -v dbus-daemon >/dev/null && test -x /usr/libexec/at-spi-bus-launcher") == 0;
    DZ_REQUIRE_RIG(haveAtspi, "dbus-daemon and at-spi2-core");
    daderuz::test::OwnDisplayForThisProcess x;
    ASSERT_TRUE(x.start());

    // A session bus of the test's own with the accessibility bus on it. The
    // bus launcher ends its accessibility bus when the session bus goes away,
    // so the session bus is ended first.
    NoBus noBus;
    std::string out;
    ASSERT_EQ(daderuz::test::run("dbus-daemon --session --fork --print-address=1 --print-pid=1", &out), 0);
    std::istringstream lines(out);
    std::string address;
    pid_t busPid = 0;
    lines >> address >> busPid;
    ASSERT_FALSE(address.empty());
    ASSERT_GT(busPid, 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::unique_ptr<QProcess> launcher;
    struct EndBus {
        pid_t pid;
        std::unique_ptr<QProcess>* launcher;
        ~EndBus()
        {
            ::kill(pid, SIGTERM);
            if (*launcher)
                (*launcher)->waitForFinished(3000);
            daderuz::test::OwnXServer::endProcess(*launcher);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    } endBus{busPid, &launcher};
    launcher = x.server->startProcess({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(eventually([] {
        return daderuz::test::run("dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus "
                                  "org.a11y.Bus.GetAddress >/dev/null 2>&1") == 0;
    }));

    QString readyLine;
    auto edit = x.server->startProcess(helper({"lineedit", "abc"}), "ready", &readyLine);
    ASSERT_TRUE(edit);
    const std::string ready = readyLine.toStdString();
    std::istringstream rect(ready.substr(6));
    double cx = 0, cy = 0, cw = 0, ch = 0;
    rect >> cx >> cy >> cw >> ch;
    ASSERT_GT(cw, 0) << ready;

    LiveTracker live;
    ASSERT_TRUE(eventually([&] {
        daderuz::test::run("xdotool mousemove_relative 1 0");
        return !live.tracker->mouseEvents().empty();
    }));
    // End types nothing and leaves the caret after "abc": the record sits on
    // the second character's horizontal centre and top edge. A lookup that
    // the accessibility bus does not answer within its limit (a loaded
    // machine) leaves its key at (0, 0) and says so in the log: End is
    // pressed again until a lookup is answered.
    const auto unplaced = [](const MouseTracker::KeyboardEvent& k) { return k.position == base::Point{0, 0}; };
    const auto anyPlaced = [&] {
        const auto keys = live.tracker->keyboardEvents();
        return !std::all_of(keys.begin(), keys.end(), unplaced);
    };
    for (size_t presses = 1; presses <= 10 && !anyPlaced(); ++presses) {
        ASSERT_EQ(daderuz::test::run("xdotool key End"), 0);
        ASSERT_TRUE(eventually([&] { return live.tracker->keyboardEvents().size() >= 2 * presses; }));
    }
    live.tracker->stopTracking();
    const auto keys = live.tracker->keyboardEvents();
    const std::string log = live.folder.logText();
    const auto first = std::find_if_not(keys.begin(), keys.end(), unplaced);
    ASSERT_NE(first, keys.end()) << keys.size() << " keys, none placed\n" << log;
    EXPECT_EQ(first->position, (base::Point{cx + 0.5 * cw, cy})) << ready << log;
    EXPECT_EQ(first->characters, "");
    // Every key left unplaced is a lookup that failed and said so.
    long failures = 0;
    for (size_t at = log.find("Failed to retrieve position."); at != std::string::npos;
         at = log.find("Failed to retrieve position.", at + 1))
        ++failures;
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), unplaced), failures) << log;
}

TEST(MouseTrackerX11, TheFirstEventAfterADeviceMoveOntoAnotherWindowCarriesItsCursor)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    NoBus noBus;
    daderuz::test::OwnDisplayForThisProcess x;
    ASSERT_TRUE(x.start());
    auto left = x.server->startProcess(helper({"cursor", "arrow", "960", "1080", "0", "0"}), "ready");
    auto right = x.server->startProcess(helper({"cursor", "ibeam", "960", "1080", "960", "0"}), "ready");
    ASSERT_TRUE(left && right);
    ASSERT_EQ(daderuz::test::run("xdotool mousemove 480 540"), 0);
    LiveTracker live;
    ASSERT_TRUE(eventually([&] {
        daderuz::test::run("xdotool mousemove_relative -- 1 0");
        return !live.tracker->mouseEvents().empty();
    }));

    // Device motion (XTest) across the border, one jump at a time.
    int right_ = 0;
    int total = 0;
    std::string wrong;
    for (int jump = 0; jump < 24; ++jump) {
        const bool toRight = jump % 2 == 0;
        const size_t before = live.tracker->mouseEvents().size();
        ASSERT_EQ(daderuz::test::run(toRight ? "xdotool mousemove_relative -- 960 0"
                                             : "xdotool mousemove_relative -- -960 0"),
                  0);
        std::optional<MouseTracker::MouseEvent> first;
        ASSERT_TRUE(eventually([&] {
            const auto events = live.tracker->mouseEvents();
            for (size_t i = before; i < events.size(); ++i)
                if ((events[i].position.x >= 960) == toRight) {
                    first = events[i];
                    return true;
                }
            return false;
        })) << "jump " << jump;
        ++total;
        const std::string expected = toRight ? "iBeam" : "arrow";
        if (first->cursorType.rawValue() == expected)
            ++right_;
        else
            wrong += " " + std::to_string(jump) + ":" + first->cursorType.rawValue();
    }
    live.tracker->stopTracking();
    EXPECT_GE(right_, 23) << "of " << total << "; wrong:" << wrong;
}

TEST(MouseTrackerX11, APointerMovedBeforeTheScreensFirstPictureIsWhereTheFirstRecordPutsIt)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    NoBus noBus;
    daderuz::test::OwnDisplayForThisProcess x;
    ASSERT_TRUE(x.start());
    auto left = x.server->startProcess(helper({"cursor", "arrow", "960", "1080", "0", "0"}), "ready");
    auto right = x.server->startProcess(helper({"cursor", "ibeam", "960", "1080", "960", "0"}), "ready");
    ASSERT_TRUE(left && right);
    ASSERT_EQ(daderuz::test::run("xdotool mousemove 480 540"), 0);

    // The start is pressed; the screen's first picture is still to come (a
    // camera holds it back for a second or two).
    auto recording = std::make_shared<FakeRecording>();
    recording->screenRecording = false;
    recording->sessionStartNs = 0;
    ProjectFolder folder;
    auto watched = std::make_unique<WatchedListener>(platform::makeInputListener());
    WatchedListener* listener = watched.get();
    MouseTracker::Platform input;
    input.listener = std::move(watched);
    MouseTracker tracker(MouseTracker::DisplayGeometry::single(1920, 1080), folder.logger, std::nullopt,
                         std::make_shared<project::VideoConfig>(), 1.0, recording, std::move(input));
    tracker.setCurrentProjectDirectory(folder.path);
    tracker.startTracking();

    // Meanwhile the user moves the pointer onto the other window.
    ASSERT_EQ(daderuz::test::run("xdotool mousemove 1440 540"), 0);
    ASSERT_TRUE(eventually([&] { return listener->lastMoveX.load() == 1440; }));
    EXPECT_TRUE(tracker.mouseEvents().empty()) << "nothing is recorded before the screen's start";

    // The first picture: the first record holds the pointer and cursor of now.
    recording->sessionStartNs = base::nowNs();
    recording->screenRecording = true;
    tracker.screenStarted();
    const auto events = tracker.mouseEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].timestamp, 0.0);
    EXPECT_EQ(events[0].position, (base::Point{1440, 540}));
    EXPECT_EQ(events[0].eventType, project::MouseEventType::mouseMoved);
    EXPECT_EQ(events[0].cursorType.rawValue(), "iBeam");

    // A move after the start follows it, at its own time.
    ASSERT_EQ(daderuz::test::run("xdotool mousemove 1500 540"), 0);
    ASSERT_TRUE(eventually([&] { return tracker.mouseEvents().size() >= 2; }));
    EXPECT_GT(tracker.mouseEvents()[1].timestamp, 0.0);
    EXPECT_EQ(tracker.mouseEvents()[1].position, (base::Point{1500, 540}));
    tracker.stopTracking();
}
