// The mouse tracker against the scripted input doubles: readiness, positions,
// event kinds, time line, keys, cursor kinds and the files of the stop.
#include "base/Clock.h"
#include "TrackerFixtures.h"

#include "base/Files.h"
#include "base/Json.h"
#include "platform/null/ScriptedInput.h"
#include "platform/null/SyntheticScreens.h"
#include "project/CursorImageStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace daderuz;
using namespace daderuz::record;
using record::fixtures::FakeRecording;
using record::fixtures::ProjectFolder;
using record::fixtures::kSecond;
using record::fixtures::solidCursor;
using platform::InputEvent;
using platform::InputEventType;
using Phase = MouseTracker::SourcePhase;
using Kind = project::CursorType::Kind;

namespace {

// Builds an input event of any kind at (x, y). The default stamp of 2 s is 1 s after the fake
// screen session's start, so with no pause or offset it lands at 1.0 on the movie's time line, as
// the pause test checks.
InputEvent at(InputEventType type, double x, double y, int64_t ns = 2 * kSecond)
{
    InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.timestampNs = ns;
    return e;
}

// Key events all sit at (5, 5) with key code 38, which the caret test reads back; `text` becomes
// the event's characters.
InputEvent key(bool down, std::string text, int64_t ns = 2 * kSecond)
{
    InputEvent e = at(down ? InputEventType::keyDown : InputEventType::keyUp, 5, 5, ns);
    e.keyCode = 38;
    e.characters = std::move(text);
    return e;
}

// A tracker on the doubles, recording a 1920 × 1080 display unless told otherwise.
struct Rig {
    // The recording double the tracker reports to. Tests flip its `allReady`, `screenRecording`,
    // `paused` and `offsetNs` between events and read back the phases, first-frame times and
    // losses it saw.
    std::shared_ptr<FakeRecording> recording = std::make_shared<FakeRecording>();
    // Observers of the doubles that `make` moves into the tracker: null before `make`, and valid
    // only while `tracker` keeps them.
    platform::null::ScriptedInputListener* listener = nullptr;
    platform::null::ScriptedCursorSource* cursor = nullptr;
    platform::null::ScriptedCaretLocator* caret = nullptr;
    // Shared with the tracker, so a test can set the recorded input size before `make`, as the
    // area tests do.
    std::shared_ptr<project::VideoConfig> videoConfig = std::make_shared<project::VideoConfig>();
    ProjectFolder folder;
    std::unique_ptr<MouseTracker> tracker;

    // Call once per rig, after any setup the tracker must see at construction. A `display` of
    // nullopt means the recorded display is not known, and a `startError` makes the listener
    // refuse to start.
    void make(std::optional<MouseTracker::Capture> capture = std::nullopt, double pointPixelScale = 1.0,
              std::vector<platform::SystemCursor> system = {},
              std::optional<MouseTracker::DisplayGeometry> display = MouseTracker::DisplayGeometry::single(1920, 1080),
              std::optional<base::Error> startError = std::nullopt)
    {
        auto l = std::make_unique<platform::null::ScriptedInputListener>();
        auto c = std::make_unique<platform::null::ScriptedCursorSource>();
        auto k = std::make_unique<platform::null::ScriptedCaretLocator>();
        if (startError)
            l->failStartWith(*startError);
        listener = l.get();
        cursor = c.get();
        caret = k.get();
        // The lambda holds its own copy of `system`, so the theme's cursors outlive this call.
        MouseTracker::Platform p{std::move(l), std::move(c), std::move(k), [system] { return system; }};
        tracker = std::make_unique<MouseTracker>(display, folder.logger, capture, videoConfig, pointPixelScale,
                                                 recording, std::move(p));
        // The folder where the tracker writes its JSON files and its cursor store.
        tracker->setCurrentProjectDirectory(folder.path);
    }

    void play(const InputEvent& e) { listener->play(e); }
    // Plays a key and waits until the tracker's queue has looked up its position.
    void playKey(const InputEvent& e)
    {
        // The caret locator's call count rises once the queue has handled the key. The wait gives
        // up silently after 500 tries of 2 ms, about 1 s, so a later assertion reports the miss.
        const int before = caret->calls();
        listener->play(e);
        for (int i = 0; i < 500 && caret->calls() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Key records are made on the tracker's queue: the stop waits for them.
    void stop() { tracker->stopTracking(); }
};

} // namespace

TEST(MouseTracker, TheMouseIsReadyAtOnceAndThePointerAtTheStartIsTheFirstRecordAtTimeZero)
{
    Rig rig;
    rig.recording->allReady = false;
    rig.make();
    // The pointer at the start stands at (40, 30) at 0 ns: this becomes the first record, stamped
    // 0 whatever the clock.
    rig.listener->setStartPosition(at(InputEventType::mouseMoved, 40, 30, 0));
    // The name "xterm" is what makes this cursor an I-beam in the start record.
    rig.cursor->setCurrent(solidCursor(8, 8, 0xff00ff00, 0, 0, "xterm"));
    const int64_t before = base::nowNs();
    rig.tracker->startTracking();
    // Ready without any event: a recording never waits for the user to move the mouse.
    EXPECT_EQ(rig.recording->phasesSeen(), (std::vector{Phase::preparing, Phase::ready}));
    ASSERT_EQ(rig.recording->firstFrameTimesSeen().size(), 1u);
    EXPECT_GE(rig.recording->firstFrameTimesSeen()[0], before);
    rig.play(key(true, "x"));                                      // before recording: ignored
    rig.play(at(InputEventType::mouseMoved, 10, 10, 3 * kSecond)); // other sources not ready: ignored
    // From here the gates are lifted one at a time, so each ignored move shows which gate held it.
    rig.recording->allReady = true;
    rig.recording->screenRecording = false;
    rig.play(at(InputEventType::mouseMoved, 11, 10)); // the screen does not record yet
    rig.recording->screenRecording = true;
    rig.play(at(InputEventType::mouseMoved, 12, 10, 3 * kSecond + 250'000'000));
    rig.stop();
    EXPECT_EQ(rig.recording->phasesSeen(),
              (std::vector{Phase::preparing, Phase::ready, Phase::recording, Phase::notStarted}));
    const auto events = rig.tracker->mouseEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].timestamp, 0); // where the pointer stood at the start
    EXPECT_EQ(events[0].position, (base::Point{40, 30}));
    EXPECT_EQ(events[0].eventType, project::MouseEventType::mouseMoved);
    EXPECT_EQ(events[0].cursorType, project::CursorType(Kind::iBeam));
    EXPECT_DOUBLE_EQ(events[1].timestamp, 2.25); // from the screen session's start at 1 s
    EXPECT_EQ(events[1].position, (base::Point{12, 10}));
    EXPECT_TRUE(rig.tracker->keyboardEvents().empty());
}

TEST(MouseTracker, AMouseThatNeverMovesKeepsItsStartRecord)
{
    struct Case {
        const char* name;
        std::optional<InputEvent> start;
        size_t records;
    };
    // The start record needs a known pointer inside the display: x 2500 lies beyond the 1920-pixel
    // width, and nullopt gives no position at all.
    for (const Case& c : {Case{"pointer on the display", at(InputEventType::mouseMoved, 100, 200, 0), 1u},
                          Case{"pointer off the display", at(InputEventType::mouseMoved, 2500, 200, 0), 0u},
                          Case{"pointer unknown", std::nullopt, 0u}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.make();
        rig.listener->setStartPosition(c.start);
        rig.tracker->startTracking();
        rig.stop();
        const auto events = rig.tracker->mouseEvents();
        ASSERT_EQ(events.size(), c.records);
        if (c.records) {
            EXPECT_DOUBLE_EQ(events[0].timestamp, 0);
            EXPECT_EQ(events[0].position, (base::Point{100, 200}));
        }
        // The phases reach recording and then notStarted even when no record is ever made.
        EXPECT_EQ(rig.recording->phasesSeen(),
                  (std::vector{Phase::preparing, Phase::ready, Phase::recording, Phase::notStarted}));
    }
}

TEST(MouseTracker, ClicksAndDragsKeepTheirKindsAndScrollingIsNotRecorded)
{
    Rig rig;
    rig.make();
    rig.tracker->startTracking();
    // Each input kind, paired with the raw name it must keep. An empty name marks a kind that
    // leaves no record: scrolling and the other button's press and release. The other button's
    // drag is still recorded.
    const std::vector<std::pair<InputEventType, std::string>> table{
        {InputEventType::leftMouseDown, "leftMouseDown"},        {InputEventType::leftMouseUp, "leftMouseUp"},
        {InputEventType::rightMouseDown, "rightMouseDown"},      {InputEventType::rightMouseDragged, "rightMouseDragged"},
        {InputEventType::rightMouseUp, "rightMouseUp"},          {InputEventType::leftMouseDragged, "leftMouseDragged"},
        {InputEventType::otherMouseDragged, "otherMouseDragged"}, {InputEventType::mouseMoved, "mouseMoved"},
        {InputEventType::scrollWheel, ""},                        {InputEventType::otherMouseDown, ""},
        {InputEventType::otherMouseUp, ""},
    };
    // All at the default 2 s and at one point, so only the kinds tell the records apart.
    for (const auto& [type, text] : table)
        rig.play(at(type, 100, 100));
    const auto events = rig.tracker->mouseEvents();
    std::vector<std::string> kinds;
    for (const auto& e : events) {
        kinds.push_back(std::string(project::rawValue(e.eventType)));
        EXPECT_EQ(e.position, (base::Point{100, 100}));
        EXPECT_EQ(e.cursorType, project::CursorType(Kind::arrow)); // no cursor known: the arrow
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"leftMouseDown", "leftMouseUp", "rightMouseDown", "rightMouseDragged",
                                               "rightMouseUp", "leftMouseDragged", "otherMouseDragged", "mouseMoved"}));
}

TEST(MouseTracker, PositionsFollowTheScaleAndTheAreaAndLeavingTheAreaRepeatsTheLastPoint)
{
    {
        // Display mode, 2 picture pixels per point: the bottom row is still inside.
        Rig rig;
        // At 2 picture pixels per point, (0, 1079) becomes (0, 2158), still under the 2160 rows,
        // and (1919, 0) becomes (3838, 0).
        rig.make(std::nullopt, 2.0, {}, MouseTracker::DisplayGeometry::single(1920, 1080));
        rig.tracker->startTracking();
        rig.play(at(InputEventType::mouseMoved, 100, 100));
        rig.play(at(InputEventType::mouseMoved, 0, 1079));
        rig.play(at(InputEventType::mouseMoved, 1919, 0));
        const auto events = rig.tracker->mouseEvents();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].position, (base::Point{200, 200}));
        EXPECT_EQ(events[1].position, (base::Point{0, 2158}));
        EXPECT_EQ(events[2].position, (base::Point{3838, 0}));
    }
    // Area mode: an 800 × 600 point area at (100, 200) (y up) recorded 1200 high.
    Rig rig;
    // 1600 × 1200 pixels over an 800 × 600 point area makes 2 pixels per point, although the
    // point-pixel scale passed is 1.0.
    rig.videoConfig->updateInputSize(1600, 1200);
    rig.make(MouseTracker::Capture{project::StreamType::area, QRectF(100, 200, 800, 600)}, 1.0);
    ASSERT_TRUE(rig.tracker->isAreaMode());
    rig.tracker->startTracking();
    // The area's top-left corner is at x 100, y 800 up, which is pixel row 280.
    rig.play(at(InputEventType::leftMouseDown, 50, 50)); // outside before any inside event: nothing
    // 110 − 100 = 10 points across and 290 − 280 = 10 points down, times 2, gives (20, 20). The
    // stamp is 3 s − 1 s = 2.0.
    rig.play(at(InputEventType::mouseMoved, 110, 290, 3 * kSecond));
    // x 1000 lies past the area's right edge at 900. The record repeats the last inside point as a
    // move with the arrow cursor, stamped 4 s − 1 s = 3.0.
    rig.play(at(InputEventType::leftMouseDown, 1000, 500, 4 * kSecond)); // outside
    const auto events = rig.tracker->mouseEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].position, (base::Point{20, 20}));
    EXPECT_EQ(events[1].position, (base::Point{20, 20}));
    EXPECT_EQ(events[1].eventType, project::MouseEventType::mouseMoved);
    EXPECT_EQ(events[1].cursorType, project::CursorType(Kind::arrow));
    EXPECT_DOUBLE_EQ(events[1].timestamp, 3.0);
}

TEST(MouseTracker, PausedTimeIsLeftOutAndNothingIsRecordedWhilePaused)
{
    Rig rig;
    rig.make();
    rig.tracker->startTracking();
    // 2 s − 1 s session start gives 1.0.
    rig.play(at(InputEventType::mouseMoved, 1, 1, 2 * kSecond));
    rig.recording->paused = true;
    // While paused, both this move and the key are dropped.
    rig.play(at(InputEventType::mouseMoved, 2, 1, 3 * kSecond));
    rig.play(key(true, "a", 3 * kSecond));
    rig.recording->paused = false;
    // The recording's time offset of 1.5 s is taken off every later stamp: 5 s − 1 s − 1.5 s =
    // 2.5.
    rig.recording->offsetNs = 1'500'000'000;
    rig.play(at(InputEventType::mouseMoved, 3, 1, 5 * kSecond));
    rig.play(key(true, "b", 5 * kSecond));
    // Struck before the movie began, heard now (the input listener holds a
    // modifier back until it knows no hot key took it): none of the movie's.
    rig.play(key(false, "", kSecond / 2));
    rig.stop();
    const auto mouse = rig.tracker->mouseEvents();
    ASSERT_EQ(mouse.size(), 2u);
    EXPECT_DOUBLE_EQ(mouse[0].timestamp, 1.0);
    EXPECT_DOUBLE_EQ(mouse[1].timestamp, 2.5);
    const auto keys = rig.tracker->keyboardEvents();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].characters, "b");
    // Key stamps use the same start and offset as the mouse's, so 5 s also gives 2.5 here.
    EXPECT_DOUBLE_EQ(keys[0].timestamp, 2.5); // the mouse's time base
}

TEST(MouseTracker, KeyPositionsComeFromTheCaretThenTheFieldAndTypedTextStaysOutOfTheLog)
{
    Rig rig;
    rig.make();
    rig.tracker->startTracking();
    rig.play(at(InputEventType::mouseMoved, 1, 1));

    platform::FocusedText caret;
    // With a caret, the key's position is the caret's horizontal middle at its top: 50 + 8 / 2 =
    // 54, and y 60.
    caret.caretBounds = QRectF(50, 60, 8, 16);
    caret.fieldFrame = QRectF(10, 20, 300, 30);
    rig.caret->setFocusedText(caret);
    rig.playKey(key(true, "\u0416")); // Ж
    platform::FocusedText field;
    // An empty caret box falls back to the field frame's origin, (10, 20).
    field.caretBounds = QRectF(0, 0, 0, 0);
    field.fieldFrame = QRectF(10, 20, 300, 30);
    rig.caret->setFocusedText(field);
    rig.playKey(key(false, "\u0416"));
    // The same caret, but in a password field: the key is still recorded, with its characters
    // blanked, as keys[2] shows.
    platform::FocusedText password = caret;
    password.isPassword = true;
    rig.caret->setFocusedText(password);
    rig.playKey(key(true, "\u03A9")); // Ω into a password field
    // With no focused text, the position is (0, 0) and the log says "Failed to retrieve
    // position.".
    rig.caret->setFocusedText(std::nullopt);
    rig.playKey(key(false, ""));
    rig.stop();

    const auto keys = rig.tracker->keyboardEvents();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].position, (base::Point{54, 60}));
    EXPECT_EQ(keys[0].characters, "\u0416");
    EXPECT_TRUE(keys[0].isPressed);
    EXPECT_EQ(keys[1].position, (base::Point{10, 20}));
    EXPECT_FALSE(keys[1].isPressed);
    EXPECT_EQ(keys[2].characters, "");
    EXPECT_EQ(keys[3].position, (base::Point{0, 0}));
    EXPECT_EQ(keys[3].keyCode, 38);

    const std::string log = rig.folder.logText();
    EXPECT_NE(log.find("Failed to retrieve position."), std::string::npos);
    EXPECT_NE(log.find("Element position: x = 54, y = 60"), std::string::npos);
    // Typed characters never reach the log. The keyboard file keeps ordinary text, but never what
    // went into the password field.
    EXPECT_EQ(log.find("\u0416"), std::string::npos);
    EXPECT_EQ(log.find("\u03A9"), std::string::npos);
    EXPECT_NE(rig.folder.read("recorded_output_keyboard.json").find("\u0416"), std::string::npos);
    EXPECT_EQ(rig.folder.read("recorded_output_keyboard.json").find("\u03A9"), std::string::npos);
}

TEST(MouseTracker, NamedCursorsGetTheirKindsAndUnknownOnesADigestName)
{
    const auto arrowImage = solidCursor(24, 24, 0xff000000, 1, 1, "left_ptr");
    Rig rig;
    // The theme's arrow is 24 × 24 with hot spot (1, 1), and points are scaled by 2 for the cursor
    // sizes below.
    rig.make(std::nullopt, 2.0, {{"arrow", arrowImage}});
    rig.tracker->startTracking();

    // A known cursor name decides the kind whatever the image: "xterm" is the I-beam.
    rig.cursor->setCurrent(solidCursor(24, 24, 0xff202020, 11, 12, "xterm"));
    EXPECT_EQ(rig.tracker->getCurrentCursorType(), project::CursorType(Kind::iBeam));
    // Same pixels and hot spot as the theme's arrow, without a name: the fingerprint.
    rig.cursor->setCurrent(solidCursor(24, 24, 0xff000000, 1, 1));
    EXPECT_EQ(rig.tracker->getCurrentCursorType(), project::CursorType(Kind::arrow));

    const auto unknown = solidCursor(16, 16, 0xff123456, 4, 4);
    const auto id = MouseTracker::fingerprint(*unknown);
    // The fingerprint covers 8 bytes besides 4 bytes per pixel: 8 + 16 × 16 × 4 = 1032.
    EXPECT_EQ(id.dataLength, 8 + 16 * 16 * 4);
    rig.cursor->setCurrent(unknown);
    const auto custom = rig.tracker->getCurrentCursorType();
    // A cursor with neither a name nor a theme match is named "c_" followed by its fingerprint's
    // hash sum.
    EXPECT_EQ(custom.rawValue(), "c_" + std::to_string(id.fullDataHash));
    rig.cursor->setCurrent(solidCursor(16, 16, 0xff123456, 4, 4)); // shown again: same name
    EXPECT_EQ(rig.tracker->getCurrentCursorType(), custom);

    // Image pixels × scale: 16 × 16 with hot spot (4, 4) at 2 pixels per point.
    const auto infos = rig.tracker->cursorInfoCache();
    EXPECT_EQ(infos.at(custom).size, (project::CursorInfo::Size{32, 32}));
    EXPECT_EQ(infos.at(custom).hotSpot, (base::Point{8, 8}));
    // The theme's arrow is scaled as well: 24 × 2 = 48.
    EXPECT_EQ(infos.at(project::CursorType(Kind::arrow)).size, (project::CursorInfo::Size{48, 48}));
    const auto images = rig.tracker->allCursorImages();
    // Only the arrow and the custom cursor have images: the I-beam shown earlier adds none.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].first, project::CursorType(Kind::arrow));
    EXPECT_EQ(images[1].first, custom);
}

TEST(MouseTracker, CursorsOfEqualDigestSumShareANameAndTheLaterImageWins)
{
    Rig rig;
    rig.make();
    std::map<int64_t, uint32_t> seen;
    uint32_t first = 0, second = 0;
    // Tries colors from 1 upward until two different ones share a fingerprint hash sum. The map
    // keeps the first color seen for each sum, and the loop ends once `second` is set.
    for (uint32_t c = 1; !second; ++c) {
        const auto sum = MouseTracker::fingerprint(*solidCursor(8, 8, 0xff000000 | c)).fullDataHash;
        if (auto it = seen.find(sum); it != seen.end()) {
            first = it->second;
            second = 0xff000000 | c;
        } else {
            seen[sum] = 0xff000000 | c;
        }
    }
    rig.cursor->setCurrent(solidCursor(8, 8, first));
    const auto a = rig.tracker->getCurrentCursorType();
    const auto later = solidCursor(8, 8, second, 1, 1); // another hot spot: another fingerprint
    rig.cursor->setCurrent(later);
    // An equal hash sum gives the earlier name, even though the hot spot makes the fingerprint
    // differ.
    EXPECT_EQ(rig.tracker->getCurrentCursorType(), a);
    const auto images = rig.tracker->allCursorImages();
    ASSERT_EQ(images.size(), 1u);
    // The single image under that name is now the later cursor's, and the info's identifier is the
    // later fingerprint.
    EXPECT_EQ(images[0].second, later);
    EXPECT_EQ(rig.tracker->cursorInfoCache().at(a).identifier, MouseTracker::fingerprint(*later));
    rig.cursor->setCurrent(solidCursor(8, 8, first)); // the earlier fingerprint still names it
    EXPECT_EQ(rig.tracker->getCurrentCursorType(), a);
}

TEST(MouseTracker, AnAreaRecordedLargerScalesSystemAndCustomCursorsAlike)
{
    Rig rig;
    rig.videoConfig->updateInputSize(1600, 1200);
    // Here the scale comes only from the area: 1600 / 800 = 2, so both the theme's arrow and a
    // custom cursor double.
    rig.make(MouseTracker::Capture{project::StreamType::area, QRectF(0, 0, 800, 600)}, 1.0,
             {{"arrow", solidCursor(24, 24, 0xff000000, 2, 3, "left_ptr")}});
    EXPECT_EQ(rig.tracker->cursorInfoCache().at(project::CursorType(Kind::arrow)).size,
              (project::CursorInfo::Size{48, 48}));
    rig.cursor->setCurrent(solidCursor(10, 10, 0xff00ff00, 1, 1));
    const auto custom = rig.tracker->getCurrentCursorType();
    EXPECT_EQ(rig.tracker->cursorInfoCache().at(custom).size, (project::CursorInfo::Size{20, 20}));
}

TEST(MouseTracker, StopWritesTheFilesOnceAndTheCursorStore)
{
    Rig rig;
    rig.make(std::nullopt, 1.0, {{"arrow", solidCursor(24, 24, 0xff000000, 1, 1, "left_ptr")}});
    rig.tracker->startTracking();
    // Shown before the click, so the stop stores two cursors: the theme's arrow and this unnamed
    // one.
    rig.cursor->setCurrent(solidCursor(16, 16, 0xff654321));
    rig.play(at(InputEventType::leftMouseDown, 100, 100));
    rig.stop();
    EXPECT_FALSE(rig.tracker->isTracking());
    const auto mouse = base::json::parse(rig.folder.read("recorded_output_mouse.json"));
    ASSERT_TRUE(mouse && mouse->size() == 1);
    EXPECT_EQ(rig.folder.read("recorded_output_keyboard.json"), "[]");
    const auto infos = project::cursorstore::loadCursorInfo(rig.folder.path);
    ASSERT_EQ(infos.size(), 2u);
    for (const auto& info : infos)
        EXPECT_TRUE(std::filesystem::exists(rig.folder.path / "cursors" / (info.type.rawValue() + ".png")));

    // Removing the file shows the second stop writes nothing: if it wrote again, the file would be
    // back.
    std::filesystem::remove(rig.folder.path / "recorded_output_mouse.json");
    rig.stop(); // a second stop writes nothing
    EXPECT_FALSE(std::filesystem::exists(rig.folder.path / "recorded_output_mouse.json"));
}

TEST(MouseTracker, AListenerThatCannotStartOrDiesLeavesTheReadinessTestAndKeepsWhatWasRecorded)
{
    {
        Rig rig;
        // The listener fails to start, so the mouse reports one loss and never tracks.
        rig.make(std::nullopt, 1.0, {}, MouseTracker::DisplayGeometry::single(1920, 1080),
                 base::Error{"InputListener", 2, "the X server has no XInput extension"});
        rig.tracker->startTracking();
        ASSERT_EQ(rig.recording->lostSeen().size(), 1u);
        EXPECT_FALSE(rig.tracker->isTracking());
        rig.stop();
        // A stop after a failed start still writes both files, as empty JSON arrays.
        EXPECT_EQ(rig.folder.read("recorded_output_mouse.json"), "[]");
        EXPECT_EQ(rig.folder.read("recorded_output_keyboard.json"), "[]");
        EXPECT_NE(rig.folder.logText().find("Failed to create event tap"), std::string::npos);
    }
    Rig rig;
    rig.make();
    rig.tracker->startTracking();
    rig.play(at(InputEventType::mouseMoved, 1, 1));
    rig.play(at(InputEventType::mouseMoved, 2, 1));
    rig.listener->die(base::Error{"InputListener", 5, "the connection to the X server broke"});
    // Once dead, the listener takes no more events: `play` returns false and the two moves before
    // stay recorded.
    EXPECT_FALSE(rig.listener->play(at(InputEventType::mouseMoved, 3, 1)));
    ASSERT_EQ(rig.recording->lostSeen().size(), 1u);
    rig.stop();
    const auto mouse = base::json::parse(rig.folder.read("recorded_output_mouse.json"));
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->size(), 2u);
}

TEST(MouseTracker, WithoutTheRecordedDisplayEveryMouseEventIsIgnored)
{
    Rig rig;
    // With no recorded display, the mouse still goes ready, so the recording does not wait, but
    // every mouse event is dropped.
    rig.make(std::nullopt, 1.0, {}, std::nullopt);
    rig.tracker->startTracking();
    rig.play(at(InputEventType::mouseMoved, 1, 1));
    rig.stop();
    // Ready at once, so the recording never waits on it; nothing recorded.
    const auto phases = rig.recording->phasesSeen();
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases[1], Phase::ready);
    EXPECT_TRUE(rig.tracker->mouseEvents().empty());
}

TEST(MouseTracker, TheRecordedDisplayIsFoundAmongTheScreensById)
{
    platform::ScreenInfo main{1, "main", QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1.0, true};
    platform::ScreenInfo side{7, "side", QRectF(1920, 0, 1280, 720), QRectF(1920, 0, 1280, 720), 1.0, false};
    const platform::SyntheticScreens screens({main, side});
    // No screen has id 9, so there is no geometry.
    EXPECT_FALSE(MouseTracker::DisplayGeometry::of(9, screens));
    const auto geometry = MouseTracker::DisplayGeometry::of(7, screens);
    ASSERT_TRUE(geometry);
    // The side screen's pixel rect keeps x 1920. Its top row 360 is what flipping against the main
    // display's 1080 height gives: 1080 − (0 + 720) = 360.
    EXPECT_EQ(geometry->pixels, QRect(1920, 360, 1280, 720));

    Rig rig;
    rig.make(std::nullopt, 1.0, {}, geometry);
    rig.tracker->startTracking();
    // (2020 − 1920, 460 − 360) gives (100, 100) on the side display.
    rig.play(at(InputEventType::mouseMoved, 2020, 460));
    rig.play(at(InputEventType::mouseMoved, 100, 100)); // on the main display: outside
    const auto events = rig.tracker->mouseEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].position, (base::Point{100, 100}));
    EXPECT_EQ(events[1].position, (base::Point{100, 100}));
}

TEST(MouseTracker, TheFilesAreRewrittenWhileTrackingSoAKilledRecordingKeepsItsEvents)
{
    Rig rig;
    rig.make(std::nullopt, 1.0, {{"arrow", solidCursor(24, 24, 0xff000000, 1, 1, "left_ptr")}});
    rig.tracker->startTracking();
    // Each check waits (two save intervals at most) until the files say so.
    const auto filesHold = [&](size_t mouse, size_t keys, size_t cursors) {
        // Polls up to 300 times, 10 ms apart (about 3 s), until both files parse with the given
        // sizes and the store holds the given number of cursors.
        for (int i = 0; i < 300; ++i) {
            const auto m = base::json::parse(rig.folder.read("recorded_output_mouse.json"));
            const auto k = base::json::parse(rig.folder.read("recorded_output_keyboard.json"));
            if (m && m->size() == mouse && k && k->size() == keys &&
                project::cursorstore::loadCursorInfo(rig.folder.path).size() == cursors)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    // The files exist from the start, so the folder is a project at once.
    EXPECT_TRUE(filesHold(0, 0, 1));

    rig.cursor->setCurrent(solidCursor(16, 16, 0xff123456));
    rig.play(at(InputEventType::leftMouseDown, 100, 100));
    rig.play(at(InputEventType::leftMouseUp, 100, 100, 3 * kSecond));
    rig.playKey(key(true, "a"));
    // Without a stop: the records and the new cursor.
    EXPECT_TRUE(filesHold(2, 1, 2));

    rig.play(at(InputEventType::mouseMoved, 120, 100, 4 * kSecond));
    rig.stop();
    // What the periodic writes built piece by piece is what one encoding gives.
    const auto mouse = rig.tracker->mouseEvents();
    const auto keys = rig.tracker->keyboardEvents();
    ASSERT_EQ(mouse.size(), 3u);
    // The files written while tracking must match byte for byte one encoding of the tracker's
    // final records.
    EXPECT_EQ(rig.folder.read("recorded_output_mouse.json"), *record::eventfiles::encode(std::span(mouse)));
    EXPECT_EQ(rig.folder.read("recorded_output_keyboard.json"), *record::eventfiles::encode(std::span(keys)));
}
