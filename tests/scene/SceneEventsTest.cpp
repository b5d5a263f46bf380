/*
 * Checks SceneEvents against JSON event files written into a temporary folder: how records are
 * read, skipped, sorted and merged, where the files are looked up, and what the cursor-path and
 * auto-zoom passes make from them. Each test builds mouse and keyboard records with the fixture's
 * helpers and writes them under the file names SceneEvents expects. It then loads them and
 * compares the lists with expected values, or with the same SceneCalculator and SpringAnimation
 * steps run directly. All logging in a test goes to one project sink, created on first use, and
 * the log text is searched for the exact error lines the loader writes.
 */
#include "scene/SceneEvents.h"

#include "record/EventFiles.h"
#include "scene/SceneCalculator.h"

#include "LogText.h"
#include "ScenePrinters.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using daderuz::project::MouseEvent;
using daderuz::project::MouseEventType;
using daderuz::scene::SceneCalculator;
using daderuz::scene::SceneEvents;
using nlohmann::ordered_json;

namespace {

// Each test gets a fresh temporary folder holding the event files and the project log folder;
// QTemporaryDir removes it when the fixture is destroyed.
class SceneEventsTest : public ::testing::Test {
protected:
    // Joins a name onto the temporary folder; an empty name gives the folder itself, which the
    // recorder's writers take as their destination.
    std::filesystem::path file(const char* name) const
    {
        return std::filesystem::path(m_dir.path().toStdString()) / name;
    }
    std::filesystem::path mouseFile() const { return file(SceneEvents::kMouseFileName); }
    std::filesystem::path keyboardFile() const { return file(SceneEvents::kKeyboardFileName); }

    // Replaces any earlier file with the text; binary mode means the loader sees exactly the
    // characters given, with no line-ending changes.
    void write(const std::filesystem::path& path, const std::string& text) const
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Builds one mouse record with its keys in a fixed order, which ordered_json keeps in the
    // dump; tests change or erase keys afterwards to make invalid records.
    static ordered_json mouse(double t, double x, double y, const char* type, const char* cursor = "arrow")
    {
        return {{"position", {{"x", x}, {"y", y}}}, {"eventType", type}, {"timestamp", t}, {"cursorType", cursor}};
    }
    // Only isPressed and timestamp vary; the tests expect every such record to come back as a
    // keyDown at (5, 6) with cursor other, whatever isPressed says.
    static ordered_json key(double t, bool pressed)
    {
        return {{"keyCode", 38}, {"characters", "a"}, {"isPressed", pressed}, {"position", {{"x", 5}, {"y", 6}}},
                {"timestamp", t}};
    }

    // A project log of its own, in the test's folder.
    std::filesystem::path logFolder() const { return file("log"); }
    // Made on first call and kept, so every load in a test writes into the same log folder and
    // logText sees all of it.
    daderuz::base::ProjectLogSinkPtr projectLog()
    {
        if (!m_log)
            m_log = daderuz::base::ProjectLogger::shared().makeProjectSink(logFolder());
        return m_log;
    }

    QTemporaryDir m_dir;
    // Empty until projectLog first runs.
    daderuz::base::ProjectLogSinkPtr m_log;
};

TEST_F(SceneEventsTest, LoadsSortsAndMergesBothFiles)
{
    // The records are out of time order: 5.0, 0.0, 2.0 and 2.0, then a scrollWheel, three records
    // that must be skipped, and one at 3.0 with extra keys.
    ordered_json records = ordered_json::array();
    records.push_back(mouse(5.0, 50, 51, "leftMouseDown", "iBeam"));
    records.push_back(mouse(0.0, 1, 2, "mouseMoved"));
    records.push_back(mouse(2.0, 20, 21, "mouseMoved"));
    records.push_back(mouse(2.0, 22, 23, "leftMouseDragged", "c_3")); // same time: keeps file order
    records.push_back(mouse(7.0, 70, 71, "scrollWheel"));              // becomes "other" at 0, time 0
    ordered_json noTime = mouse(1.0, 1, 1, "mouseMoved");
    noTime.erase("timestamp");
    records.push_back(noTime);                                          // skipped
    records.push_back(mouse(1.0, 1, 1, "mouseMoved"));
    records.back()["position"]["x"] = "left";                           // skipped: a number of another type
    records.push_back(42);                                              // skipped: not an object
    ordered_json extra = mouse(3.0, 30, 31, "mouseMoved");
    extra["window"] = {{"title", "x"}, {"frame", {1, 2, 3}}};           // keys not read are ignored
    records.push_back(extra);
    write(mouseFile(), records.dump());
    write(keyboardFile(), ordered_json::array({key(5.0, true), key(3.31, false), key(3.20, true)}).dump());

    SceneEvents events;
    events.loadEvents(mouseFile(), keyboardFile(), projectLog().get());

    const std::string log = daderuz::test::logText(logFolder());
    EXPECT_NE(log.find("] [ERROR] Invalid event type: scrollWheel\n"), std::string::npos) << log;
    // Exactly the three records marked skipped: the one with no timestamp, the one with a string x
    // and the bare number; the record with extra keys is read normally.
    EXPECT_EQ(daderuz::test::occurrences(log, "] [ERROR] Skipped mouse event record "), 3u) << log;
    EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;

    // Sorted by timestamp and stable: the scrollWheel, read as other at (0, 0), time 0, cursor
    // default, follows the 0.0 record that came before it in the file, and the two 2.0 records
    // keep their file order.
    const std::vector<MouseEvent> expectedMouse{
        {{1, 2}, 0.0, MouseEventType::mouseMoved, "arrow"},
        {{0, 0}, 0.0, MouseEventType::other, "default"},
        {{20, 21}, 2.0, MouseEventType::mouseMoved, "arrow"},
        {{22, 23}, 2.0, MouseEventType::leftMouseDragged, "c_3"},
        {{30, 31}, 3.0, MouseEventType::mouseMoved, "arrow"},
        {{50, 51}, 5.0, MouseEventType::leftMouseDown, "iBeam"},
    };
    EXPECT_EQ(events.mouseEvent, expectedMouse);
    // Keyboard records come back sorted by time, each as keyDown with cursor other, including the
    // released key at 3.31.
    const std::vector<MouseEvent> expectedKeys{
        {{5, 6}, 3.20, MouseEventType::keyDown, "other"},
        {{5, 6}, 3.31, MouseEventType::keyDown, "other"},
        {{5, 6}, 5.0, MouseEventType::keyDown, "other"},
    };
    EXPECT_EQ(events.fakeKeyboardEvents, expectedKeys);
    // The merged list holds the six mouse and three keyboard events in time order; at the 5.0 tie
    // the mouse event sits before the keyboard one.
    ASSERT_EQ(events.mouseEvents.size(), 9u);
    EXPECT_EQ(events.mouseEvents[5], expectedKeys[0]);
    EXPECT_EQ(events.mouseEvents[6], expectedKeys[1]);
    EXPECT_EQ(events.mouseEvents[7], expectedMouse[5]); // the mouse event first at 5.0
    EXPECT_EQ(events.mouseEvents[8], expectedKeys[2]);
}

// The recorder's writer and the scene's reader share one format: every kind
// of mouse event and a keyboard record written by the one come back from the
// other as they were.
TEST_F(SceneEventsTest, ReadsBackEveryEventTypeTheRecorderWrites)
{
    namespace eventfiles = daderuz::record::eventfiles;
    std::vector<daderuz::record::TrackedMouseEvent> written;
    std::vector<MouseEvent> expected;
    // Times step by 0.125 from 0.25 and are exact in binary floating point, so the values can be
    // compared with == after the round trip.
    double t = 0.25;
    for (const MouseEventType type : daderuz::project::kAllMouseEventTypes) {
        // Only other gets a custom cursor; every other type takes the default CursorType, and the
        // expected string is whatever rawValue gives for it.
        const auto cursor = type == MouseEventType::other ? daderuz::project::CursorType::custom("c_31")
                                                          : daderuz::project::CursorType();
        written.push_back({t, {10.5 + t, 20 - t}, type, cursor});
        expected.push_back({{10.5 + t, 20 - t}, t, type, std::string(cursor.rawValue())});
        t += 0.125;
    }
    const std::filesystem::path folder = file("");
    ASSERT_TRUE(eventfiles::writeMouseEvents(folder, written));
    const std::vector<daderuz::record::TrackedKeyboardEvent> keys{{0.5, 38, "a", true, {5, 6}},
                                                                  {0.75, 38, "a", false, {5, 6}}};
    ASSERT_TRUE(eventfiles::writeKeyboardEvents(folder, keys));

    // Log text taken before reading; an unchanged log afterwards shows that no record was skipped
    // and no event type was unknown.
    const std::string before = daderuz::test::logText(logFolder());
    auto mouse = SceneEvents::readMouseEvents(mouseFile(), projectLog().get());
    ASSERT_TRUE(mouse) << mouse.error().describe();
    EXPECT_EQ(*mouse, expected);
    auto keyboard = SceneEvents::readKeyboardEvents(keyboardFile(), projectLog().get());
    ASSERT_TRUE(keyboard) << keyboard.error().describe();
    EXPECT_EQ(*keyboard, (std::vector<MouseEvent>{{{5, 6}, 0.5, MouseEventType::keyDown, "other"},
                                                  {{5, 6}, 0.75, MouseEventType::keyDown, "other"}}));
    EXPECT_EQ(daderuz::test::logText(logFolder()), before) << "nothing was skipped or unknown";
}

TEST_F(SceneEventsTest, AFileThatCannotBeReadLeavesItsListAsItWas)
{
    SceneEvents events;
    const MouseEvent earlier{{1, 1}, 1, MouseEventType::mouseMoved, "arrow"};
    events.mouseEvent = {earlier};

    // Empty text, cut-off JSON, an object instead of an array, a bare number and two arrays in a
    // row: each must fail as a whole rather than yield part of a list.
    for (const char* text : {"", "[{\"position\": ", "{\"events\": []}", "7", "[] []"}) {
        write(mouseFile(), text);
        const auto read = SceneEvents::readMouseEvents(mouseFile());
        ASSERT_FALSE(read.has_value()) << text;
        // The error message names the mouse file, so a failed load can be traced to it.
        EXPECT_NE(read.error().message.find(SceneEvents::kMouseFileName), std::string::npos) << read.error().message;
        // No keyboard file exists in this test, so each round both loads fail; the earlier mouse
        // list must stay, and the merged list must equal it alone.
        events.loadEvents(mouseFile(), keyboardFile(), projectLog().get()); // no keyboard file either
        EXPECT_EQ(events.mouseEvent, std::vector<MouseEvent>{earlier}) << text;
        EXPECT_EQ(events.mouseEvents, events.mouseEvent);
        EXPECT_TRUE(events.fakeKeyboardEvents.empty());
    }
    // One line for each file each time.
    EXPECT_EQ(daderuz::test::occurrences(daderuz::test::logText(logFolder()), "] [ERROR] Failed to load mouse data: "),
              10u);
    // A file that does not exist fails too.
    std::filesystem::remove(mouseFile());
    EXPECT_FALSE(SceneEvents::readMouseEvents(mouseFile()).has_value());
}

TEST_F(SceneEventsTest, FileLocationsOfTheRecordingParametersComeFirst)
{
    // With only a project directory set, both data files resolve to the fixed names inside it.
    daderuz::project::VideoConfig config;
    config.filePaths().setProjectDirectory(m_dir.path().toStdString());
    EXPECT_EQ(SceneEvents::mouseDataFile(config), mouseFile());
    EXPECT_EQ(SceneEvents::keyboardDataFile(config), keyboardFile());

    // The project folder's own mouse file is empty, so getting the 1.5 event shows the mouse data
    // URL is read instead.
    write(file("elsewhere.json"), ordered_json::array({mouse(1.5, 3, 4, "leftMouseDown")}).dump());
    write(mouseFile(), "[]");
    config.filePaths().setMouseDataURL(file("elsewhere.json"));
    SceneEvents events;
    events.loadEvents(config, projectLog().get());
    ASSERT_EQ(events.mouseEvent.size(), 1u);
    EXPECT_EQ(events.mouseEvent[0].timestamp, 1.5);
}

TEST_F(SceneEventsTest, AnEmptyListGivesNoCursorNoBlocksNoCameraPath)
{
    write(mouseFile(), "[]");
    write(keyboardFile(), "[]");
    SceneEvents events;
    events.loadEvents(mouseFile(), keyboardFile());
    // Even at 60 fps over 120 s, an empty event list yields no samples, no camera path and no zoom
    // blocks, and the velocity range keeps its default value.
    events.computeCursorPaths(1920, 1080, 1920, 1080, 60, 120);
    events.generateAutoZoomGroups(1920, 1080, 60, 120);
    EXPECT_TRUE(events.mouseEvents.empty());
    EXPECT_TRUE(events.rawSampledPoints.empty());
    EXPECT_TRUE(events.sampledPositions.empty());
    EXPECT_TRUE(events.springPositions.empty());
    EXPECT_TRUE(events.cameraMoveData.empty());
    EXPECT_TRUE(events.scenes.empty());
    EXPECT_EQ(events.mouseVelocity, daderuz::scene::VelocityRange{});
}

// Two minutes of a 1920x1080 recording: the cursor wanders with a mouse event
// every 16 ms, clicks and drags in the first minute, only typing at 90-95 s.
TEST_F(SceneEventsTest, TwoMinuteRecordingGivesSixtySamplesPerSecondEverywhere)
{
    ordered_json records = ordered_json::array();
    bool down = false;
    // i runs to 7499, since 7499 × 0.016 = 119.984 < 120, giving 7500 records; x stays within 960
    // ± 800 and y within 540 ± 450, inside the 1920x1080 frame.
    for (int i = 0; i * 0.016 < 120; ++i) {
        const double t = i * 0.016;
        const double x = 960 + 800 * std::sin(t / 7), y = 540 + 450 * std::cos(t / 11);
        const char* type = "mouseMoved";
        // Every 250 events, 4 s, comes a press in the first minute, and 40 events (0.64 s) later
        // the release, with drags in between; the last press is at i = 3500, t = 56, because t =
        // 60 fails t < 60.
        if (t < 60 && i % 250 == 0) {
            type = "leftMouseDown";
            down = true;
        } else if (down && i % 250 == 40) {
            type = "leftMouseUp";
            down = false;
        } else if (down) {
            type = "leftMouseDragged";
        }
        // The cursor is iBeam during seconds 3, 13, 23 and so on, and arrow otherwise.
        records.push_back(mouse(t, x, y, type, static_cast<int>(t) % 10 == 3 ? "iBeam" : "arrow"));
    }
    write(mouseFile(), records.dump());
    ordered_json keys = ordered_json::array();
    // Key presses every 0.2 s from 90 s up to 95 s, in a stretch with no mouse clicks.
    for (double t = 90; t < 95; t += 0.2)
        keys.push_back(key(t, true));
    write(keyboardFile(), keys.dump());

    // As the scene is made: from the project's recording parameters.
    daderuz::project::VideoConfig config;
    config.filePaths().setProjectDirectory(m_dir.path().toStdString());
    // The input size, frame rates and duration set here are what the config overloads of the
    // loading, path and zoom calls below read.
    config.updateInputSize(1920, 1080);
    config.updateFPS(60);
    config.updateRenderFPS(60);
    config.updateDuration(120);
    SceneEvents events;
    events.loadEvents(config, projectLog().get());
    events.computeCursorPaths(config);
    events.generateAutoZoomGroups(config);

    EXPECT_EQ(events.mouseEvent.size(), records.size());
    EXPECT_EQ(events.fakeKeyboardEvents.size(), keys.size());
    // 120 s at a render rate of 60 gives 7200 entries in each per-frame list.
    EXPECT_EQ(events.rawSampledPoints.size(), 7200u);
    EXPECT_EQ(events.sampledPositions.size(), 7200u);
    EXPECT_EQ(events.springPositions.size(), 7200u);
    EXPECT_EQ(events.cameraMoveData.size(), 7200u);
    // The sine path moves both left and right, so the smoothed x velocity takes both signs.
    EXPECT_LT(events.mouseVelocity.minXV, 0);
    EXPECT_GT(events.mouseVelocity.maxXV, 0);
    // The lists are those of the calculator's and the spring's operations.
    const float a = static_cast<float>(1920.0 / 1080.0);
    // Each list must equal the result of running the matching calculator step directly on the
    // loaded events, with 7200 frames at 60 fps.
    EXPECT_EQ(events.rawSampledPoints, SceneCalculator::sampleCursorPath(events.mouseEvent, 7200, 60));
    EXPECT_EQ(events.sampledPositions, SceneCalculator::normalizePoints(events.rawSampledPoints, 1920, 1080, 1920,
                                                                        1080, a, 1.0f));
    const auto smoothed = daderuz::scene::SpringAnimation::animate(events.rawSampledPoints, 170, 26, 1);
    EXPECT_EQ(events.springPositions,
              SceneCalculator::normalizeSmoothedPoints(smoothed.points, 1920, 1080, 1920, 1080, a, 1.0f));
    EXPECT_EQ(events.mouseVelocity, smoothed.velocity);
    // Every 600th frame, once each 10 s, the camera entry carries the timestamp of the same raw
    // sample.
    for (std::size_t f = 0; f < 7200; f += 600)
        EXPECT_EQ(events.cameraMoveData[f].timestamp, events.rawSampledPoints[f].timestamp);
    // One block over the minute of clicking, one around the typing.
    ASSERT_EQ(events.scenes.size(), 2u);
    // The first block starts at 0 with the first click; the second is expected to start about a
    // second before the first key at 90 s, to within one frame.
    EXPECT_EQ(events.scenes[0].startTime, 0.0);
    EXPECT_NEAR(events.scenes[1].startTime, 89.0, 1.0 / 60);
    EXPECT_NEAR(events.scenes[1].endTime, 95.8, 1.0 / 60);

    // The camera path is settled: running the incremental pass again changes nothing.
    const auto segments = SceneCalculator::activitySegments(events.mouseEvents, events.rawSampledPoints,
                                                            SceneCalculator::kActivityGap, 60);
    // Segments, zooms and moves are rebuilt from the loaded events with the automatic zoom;
    // rerunning cameraPath from frame 0 over the existing path must leave every frame as it was.
    const auto zooms = SceneCalculator::segmentZooms(segments.frameRanges, SceneCalculator::kAutomaticZoom);
    const auto moves = SceneCalculator::cameraMoves(events.rawSampledPoints, segments.frameRanges, zooms, 1920, 1080);
    // A copy kept for comparison, since cameraPath is given cameraMoveData to write into.
    const auto path = events.cameraMoveData;
    SceneCalculator::cameraPath(moves, events.rawSampledPoints, events.cameraMoveData, 0, 1920, 1080);
    EXPECT_EQ(events.cameraMoveData, path);
}

} // namespace
