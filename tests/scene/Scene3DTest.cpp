/*
 * Checks Scene3D when it is built three ways: for a fresh recording (folder only), from an archive
 * (folder plus an optional archive path), and as an export copy made from a SceneConfig and a
 * shared video config. Each case writes a project description into a ProjectFolder on disk,
 * constructs the scene, and reads back its published settings through snapshot(). It also counts
 * redraw requests on a RedrawCounter attached as the view, and counts the lines the scene prints
 * to stdout or logs to the project log. changedConfig gives every setting a non-default value, so
 * round trips and applies touch each field.
 */
#include "scene/Scene3D.h"

#include "base/Log.h"
#include "project/ProjectInfo.h"
#include "project/ProjectManager.h"
#include "scene/SceneNode.h"
#include "project/ProjectTestSupport.h"

#include "LogText.h"
#include "scene/SceneProjectFolder.h"
#include "support/RedrawCounter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace daderuz::project {
// Failure messages show the JSON form.
inline void PrintTo(const SceneConfig& c, std::ostream* os)
{
    // ordered_json keeps keys in the order to_json writes them, so the same config always prints
    // its fields in the same order.
    nlohmann::ordered_json j;
    to_json(j, c);
    *os << j.dump();
}
} // namespace daderuz::project

namespace {

namespace fs = std::filesystem;
using daderuz::test::ProjectFolder;
using daderuz::base::Published;
using daderuz::project::BackgroundType;
using daderuz::project::CursorType;
using daderuz::project::ProjectInfo;
using daderuz::project::ProjectManager;
using daderuz::project::RecordMetaData;
using daderuz::project::SceneConfig;
using daderuz::project::SceneSetting;
using daderuz::project::SceneSettingTraits;
using daderuz::project::StreamType;
using daderuz::project::TimelineZoomGroup;
using daderuz::scene::Scene3D;
using Json = nlohmann::ordered_json;
using Position = Scene3D::Position;

// Casts the helper's count to int so EXPECT_EQ can compare it with plain int literals.
int countOccurrences(const std::string& text, const std::string& what)
{
    return static_cast<int>(daderuz::test::occurrences(text, what));
}

// A value of every setting that differs from the scene's default.
SceneConfig changedConfig()
{
    SceneConfig c;
    c.cornerRadius = 14;
    c.elevation = 0.6;
    c.scale = 0.7;
    c.backgroundType = BackgroundType::gradient;
    c.gradientStyleName = "90:000000-0|FFFFFF-100";
    c.solidColorName = "#112233";
    c.wallpaperName = "custom_3";
    c.mouseBaseScale = 3.0;
    c.isCursorHidden = true;
    c.forcedCursorType = CursorType(CursorType::Kind::pointingHand);
    c.rotationIntensity = 0.25f;
    c.showCameraVideo = false;
    c.cameraHeightRatio = 0.45f;
    c.isCameraSizeResponsiveToZoom = false;
    c.cameraCornerRadius = 33;
    c.cameraShape = "square";
    c.cameraPosition = "topRight";
    c.isCameraMirroredHorizontally = true;
    c.microphoneVolume = 0.5f;
    c.systemAudioVolume = 0.75f;
    c.isMicrophoneMuted = true;
    c.isSystemAudioMuted = true;
    c.motionIntensity = 0.9;
    // The manual block carries its own focus point, so the focus survives a round trip only if
    // scalePoint is read and written.
    TimelineZoomGroup manual{.startTime = 6.0, .endTime = 8.0, .zoom = 1.5f, .id = "B-2", .isManual = true};
    manual.scalePoint = daderuz::base::Point{640, 360};
    // Blocks are listed in start order: 1.0 s, then 6.0 s. Loading sorts blocks by start time, and
    // whole-config equality against an archived scene relies on that order.
    c.scenes = {TimelineZoomGroup{.startTime = 1.0, .endTime = 3.5, .zoom = 2.0f, .id = "A-1"}, manual};
    return c;
}

// A fresh screen recording's scene with a counting view attached.
class Scene3DSettings : public testing::Test {
protected:
    // The counter becomes the scene's view, so each redraw the scene requests bumps view.redraws.
    Scene3DSettings() { scene.setMetalView(&view); }

    // Writes a screen-recording description, then returns the path. This lets the scene member
    // below be built only after the file exists.
    static const fs::path& described(const ProjectFolder& f)
    {
        f.write(f.info(StreamType::screen));
        return f.path();
    }

    ProjectFolder folder;
    daderuz::test::RedrawCounter view;
    // Members initialise in declaration order: folder, then view, then scene. Moving this line
    // above folder would hand Scene3D a folder whose description is not yet written.
    Scene3D scene{described(folder)};
};

} // namespace

// A fresh scene picks its start scale from the recorded stream type: 0.85 for a screen and 0.8 for
// the others. Missing metadata and unreadable text both fall back to the screen case, and neither
// writes a load failure to the log.
TEST(Scene3DFresh, ScaleFollowsTheRecordedStreamType)
{
    struct Case {
        const char* what;
        std::optional<StreamType> streamType;
        bool readable;
        double scale;
    };
    const Case cases[] = {
        {"screen", StreamType::screen, true, 0.85},
        {"window", StreamType::window, true, 0.8},
        {"application", StreamType::application, true, 0.8},
        {"area", StreamType::area, true, 0.8},
        {"no record metadata", std::nullopt, true, 0.85},
        {"unreadable description", std::nullopt, false, 0.85},
    };
    for (const Case& c : cases) {
        ProjectFolder folder;
        if (c.readable)
            folder.write(folder.info(c.streamType));
        else
            folder.writeText("{ not json");
        // Only the constructor's output is captured, so the renderFps count belongs to this one
        // scene.
        testing::internal::CaptureStdout();
        Scene3D scene(folder.path());
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(scene.scale.get(), c.scale) << c.what;
        EXPECT_EQ(scene.streamType(), c.streamType.value_or(StreamType::screen)) << c.what;
        EXPECT_EQ(countOccurrences(out, "videoConfig.renderFps: 60.0\n"), 1) << c.what;
        ASSERT_NE(scene.videoPlaneNode(), nullptr) << c.what;
        // The video plane's x scale equals the chosen start scale. This shows the graph is built
        // after the scale is decided.
        EXPECT_EQ(scene.videoPlaneNode()->scale.x, c.scale) << c.what << ": the graph is built at the start scale";
        EXPECT_EQ(countOccurrences(folder.projectLog(), "Failed to load scene config: "), 0) << c.what;
    }
}

TEST(Scene3DFresh, StartsFromTheSceneDefaultsAndTheSharedVideoConfig)
{
    ProjectFolder folder;
    ProjectInfo info = folder.info(StreamType::area);
    // These settings are written to disk but then ignored. The snapshot below must equal the scene
    // defaults, not changedConfig.
    info.sceneConfig = changedConfig(); // a fresh recording does not read its scene settings
    folder.write(info);
    Scene3D scene(folder.path());

    // Pointer equality: the scene holds the very video config object the ProjectManager hands out
    // for this folder.
    EXPECT_EQ(scene.videoConfig(), ProjectManager::shared().videoConfig(folder.path()));
    EXPECT_EQ(scene.videoConfig()->renderFps(), 60.0);
    EXPECT_EQ(scene.currentCursorType.get(), CursorType(CursorType::Kind::arrow));
    // The first cursor switch at the end of loading leaves `other` behind.
    EXPECT_EQ(scene.lastCursorType.get(), CursorType(CursorType::Kind::arrow));
    EXPECT_FALSE(scene.forcedCursorType.get().has_value());

    const SceneConfig c = scene.snapshot();
    EXPECT_EQ(c.cornerRadius, 10.0);
    EXPECT_EQ(c.elevation, 0.3);
    EXPECT_EQ(c.scale, 0.8);
    EXPECT_EQ(c.backgroundType, BackgroundType::wallpaper);
    EXPECT_EQ(c.gradientStyleName, "45:EC4899-0|EF4444-50|EAB308-100");
    EXPECT_EQ(c.solidColorName, "#FFD966");
    EXPECT_EQ(c.wallpaperName, "custom_1");
    EXPECT_EQ(c.mouseBaseScale, 2.0);
    EXPECT_FALSE(c.isCursorHidden);
    EXPECT_EQ(c.rotationIntensity, 0.3926991f);
    EXPECT_FALSE(c.showCameraVideo) << "a project without a camera movie shows no overlay";
    EXPECT_EQ(c.cameraHeightRatio, 0.3f);
    EXPECT_TRUE(c.isCameraSizeResponsiveToZoom);
    EXPECT_EQ(c.cameraCornerRadius, 20.0);
    EXPECT_EQ(c.cameraShape, "circle");
    EXPECT_EQ(c.cameraPosition, "bottomLeft");
    EXPECT_FALSE(c.isCameraMirroredHorizontally);
    EXPECT_EQ(c.microphoneVolume, 1.0f);
    EXPECT_EQ(c.systemAudioVolume, 1.0f);
    EXPECT_FALSE(c.isMicrophoneMuted);
    EXPECT_FALSE(c.isSystemAudioMuted);
    // A fresh scene starts with motion intensity 0. Compare the reader default of 0.2 for a
    // missing key, and the 0.2 that saving writes.
    EXPECT_EQ(c.motionIntensity, 0.0);
    EXPECT_TRUE(c.scenes.empty());
}

TEST(Scene3DFromArchive, TakesEverySettingAndTheZoomBlocksFromTheDescription)
{
    ProjectFolder folder;
    ProjectInfo info = folder.info(StreamType::window);
    info.sceneConfig = changedConfig();
    folder.write(info);
    // The second argument selects loading from the description. saved.vorx is never created here,
    // yet every setting arrives, so the values come from the folder's description.
    Scene3D scene(folder.path(), folder.path() / "saved.vorx");

    EXPECT_EQ(scene.snapshot(), changedConfig());
    EXPECT_EQ(scene.streamType(), StreamType::window);
    EXPECT_EQ(scene.videoConfig()->renderFps(), 60.0);
}

// The description's blocks are brought within the recording once its length
// is known: in start order, none past the end, none starting after it.
TEST(Scene3DFromArchive, TheZoomBlocksEndWithinTheRecording)
{
    ProjectFolder folder;
    ProjectInfo info = folder.info(StreamType::screen);
    info.sceneConfig.scenes = {TimelineZoomGroup{.startTime = 8, .endTime = 30, .zoom = 2.0f, .id = "late"},
                               TimelineZoomGroup{.startTime = 12, .endTime = 14, .zoom = 2.0f, .id = "after"},
                               TimelineZoomGroup{.startTime = 2, .endTime = 1, .zoom = 2.0f, .id = "reversed"}};
    folder.write(info);
    // A 10-second recording gives the length against which the blocks are trimmed.
    folder.record(10);
    testing::internal::CaptureStdout();
    const Scene3D scene(folder.path(), folder.path() / "saved.vorx");
    (void)testing::internal::GetCapturedStdout();
    const auto& blocks = scene.scenes.get();
    // Worked trace: "after" starts at 12 s, past the 10 s end, so it is dropped. "late" (8–30) is
    // cut to 8–10. "reversed" (2–1) is swapped to 1–2 and, starting first, sorts ahead of "late".
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].id, "reversed");
    EXPECT_EQ(blocks[0].startTime, 1);
    EXPECT_EQ(blocks[0].endTime, 2);
    EXPECT_EQ(blocks[1].id, "late");
    EXPECT_EQ(blocks[1].endTime, 10);
}

TEST(Scene3DFromArchive, MissingKeysTakeTheReaderDefaults)
{
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        std::function<void(const Scene3D&)> check;
    };
    // Each case spoils one key of the stored description. The reader fills in its own default:
    // bottomLeft, a corner radius of 10 and a motion intensity of 0.2. These differ from the
    // fresh-scene defaults of 20 and 0.0.
    const Case cases[] = {
        {"empty camera position", [](Json& s) { s["camera_position"] = ""; },
         [](const Scene3D& s) { EXPECT_EQ(s.cameraPosition.get(), Position::bottomLeft); }},
        {"unknown camera position", [](Json& s) { s["camera_position"] = "centre"; },
         [](const Scene3D& s) { EXPECT_EQ(s.snapshot().cameraPosition, "bottomLeft"); }},
        {"no camera corner radius", [](Json& s) { s.erase("camera_corner_radius"); },
         [](const Scene3D& s) { EXPECT_EQ(s.cameraCornerRadius.get(), 10.0); }},
        {"no motion intensity", [](Json& s) { s.erase("motion_intensity"); },
         [](const Scene3D& s) { EXPECT_EQ(s.motionIntensity.get(), 0.2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFolder folder;
        folder.writeEdited(c.edit);
        // Passing std::nullopt still goes through the archive constructor. That is a different
        // path from the one-argument fresh constructor.
        const Scene3D scene(folder.path(), std::nullopt);
        c.check(scene);
        EXPECT_EQ(countOccurrences(folder.projectLog(), "Failed to load scene config: "), 0);
    }
}

TEST(Scene3DFromArchive, UnreadableDescriptionKeepsTheDefaultsAndLogsOnce)
{
    // Three ways to spoil the description: truncated JSON, a description missing its "scenes" key,
    // and no description file at all.
    const std::function<void(const ProjectFolder&)> spoil[] = {
        [](const ProjectFolder& f) { f.writeText("{ \"name\": "); },
        [](const ProjectFolder& f) { f.writeEdited([](Json& s) { s.erase("scenes"); }); },
        [](const ProjectFolder& f) { fs::remove(ProjectInfo::file(f.path())); },
    };
    for (const auto& makeUnreadable : spoil) {
        ProjectFolder folder;
        makeUnreadable(folder);
        const Scene3D scene(folder.path(), folder.path() / "saved.vorx");

        // On failure the scene keeps its plain defaults: scale 0.8, not the 0.85 a fresh screen
        // recording gets.
        EXPECT_EQ(scene.scale.get(), 0.8);
        EXPECT_EQ(scene.cameraCornerRadius.get(), 20.0);
        EXPECT_EQ(scene.motionIntensity.get(), 0.0);
        EXPECT_EQ(scene.streamType(), StreamType::screen);
        // Exactly one ERROR line per failed load; a second attempt or a retry would show up as 2.
        EXPECT_EQ(countOccurrences(folder.projectLog(), "[ERROR] Failed to load scene config: "), 1);
    }
}

// apply followed by snapshot gives back every field. A second scene on the same folder, given that
// result, reproduces it exactly.
TEST_F(Scene3DSettings, RoundTripThroughTheDescriptionValueKeepsAllSettings)
{
    testing::internal::CaptureStdout();
    scene.apply(changedConfig());
    const SceneConfig made = scene.snapshot();
    EXPECT_EQ(made, changedConfig());

    Scene3D target(folder.path());
    target.apply(made);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(target.snapshot(), made);
}

TEST_F(Scene3DSettings, ApplyingTheCurrentSettingsAnnouncesEachAndChangesNothing)
{
    scene.apply(changedConfig());
    // The apply above caused redraws, so the counter is reset before the measured apply.
    view.redraws = 0;
    int announcements = 0, changes = 0;
    scene.onObjectWillChange([&] { ++announcements; });
// DADERUZ_SCENE_SETTINGS expands WATCH_SETTING once per setting in its table, hooking a change
// counter onto each published member. The #undef keeps the helper macro from reaching later code.
#define WATCH_SETTING(name, ...) scene.name.onChange([&] { ++changes; });
    DADERUZ_SCENE_SETTINGS(WATCH_SETTING)
#undef WATCH_SETTING

    scene.apply(scene.snapshot());

    // Expects 24 announcements, one per field changedConfig sets, zoom blocks included.
    // onObjectWillChange fires even though no value differs, while onChange and redraws stay
    // silent.
    EXPECT_EQ(announcements, 24);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(view.redraws, 0);
}

TEST_F(Scene3DSettings, EachChangeRequestsOneRedrawExceptTheSelfDrawingOnes)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        int redraws;
    };
    // Cases run in order and share one scene. "same custom cursor" yields 0 only because the case
    // before it already set c_7.
    const Case cases[] = {
        {"mouseBaseScale", [&] { scene.mouseBaseScale.set(1.5); }, 1},
        {"forcedCursorType", [&] { scene.forcedCursorType.set(CursorType::custom("c_7")); }, 1},
        {"same custom cursor", [&] { scene.forcedCursorType.set(CursorType::custom("c_7")); }, 0},
        {"backgroundType", [&] { scene.backgroundType.set(BackgroundType::color); }, 1},
        {"cameraPosition", [&] { scene.cameraPosition.set(Position::middleCenter); }, 1},
        {"hasSystemAudio", [&] { scene.hasSystemAudio.set(true); }, 1},
        {"microphoneVolume", [&] { scene.microphoneVolume.set(0.2f); }, 1},
        {"wallpaperName", [&] { scene.wallpaperName.set("custom_2"); }, 1},
        {"motionIntensity", [&] { scene.motionIntensity.set(0.4); }, 2}, // its action draws as well
        {"scenes", [&] { scene.scenes.set({TimelineZoomGroup::make(0, 1, 2)}); }, 0},
        {"currentCursorType", [&] { scene.currentCursorType.set(CursorType(CursorType::Kind::iBeam)); }, 0},
        {"lastCursorType", [&] { scene.lastCursorType.set(CursorType(CursorType::Kind::iBeam)); }, 0},
    };
    for (const Case& c : cases) {
        view.redraws = 0;
        // Output is captured just to keep the console quiet; its text is discarded.
        testing::internal::CaptureStdout();
        c.change();
        (void)testing::internal::GetCapturedStdout();
        EXPECT_EQ(view.redraws, c.redraws) << c.what;
    }
}

TEST_F(Scene3DSettings, NaNIsAChangeEveryTime)
{
    int elevationChanges = 0, volumeChanges = 0;
    scene.elevation.onChange([&] { ++elevationChanges; });
    scene.systemAudioVolume.onChange([&] { ++volumeChanges; });

    testing::internal::CaptureStdout();
    // NaN never compares equal to itself, so the second NaN set still counts as a change.
    scene.elevation.set(std::numeric_limits<double>::quiet_NaN());
    scene.elevation.set(std::numeric_limits<double>::quiet_NaN());
    scene.systemAudioVolume.set(std::numeric_limits<float>::quiet_NaN());
    scene.systemAudioVolume.set(std::numeric_limits<float>::quiet_NaN());
    scene.cornerRadius.set(-0.0); // 10.0 -> -0.0 changes, -0.0 -> 0.0 does not
    scene.cornerRadius.set(0.0);
    (void)testing::internal::GetCapturedStdout();

    EXPECT_EQ(elevationChanges, 2);
    EXPECT_EQ(volumeChanges, 2);
    // Worked count: 2 elevation changes + 2 volume changes + 1 corner-radius change (10.0 to -0.0;
    // -0.0 to 0.0 compares equal) = 5 redraws.
    EXPECT_EQ(view.redraws, 5);
}

TEST_F(Scene3DSettings, EachSettingOfTheTableIsReachedByItsNameWithItsType)
{
    testing::internal::CaptureStdout();
    // published<SceneSetting::X>() reaches the setting by its enum key and returns the same member
    // as the named field.
    scene.published<SceneSetting::cameraHeightRatio>().set(0.5f);
    scene.published<SceneSetting::cameraPosition>().set(Position::topLeft);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.cameraHeightRatio.get(), 0.5f);
    EXPECT_EQ(scene.cameraPosition.get(), Position::topLeft);
    // Two sets, so two redraws.
    EXPECT_EQ(view.redraws, 2);
    EXPECT_EQ(&scene.published<SceneSetting::motionIntensity>(), &scene.motionIntensity);
    static_assert(std::is_same_v<SceneSettingTraits<SceneSetting::cameraHeightRatio>::Value, float>);
    // The scene holds cameraPosition as a Position enum, but the stored config keeps it as a
    // string such as "bottomLeft".
    static_assert(std::is_same_v<SceneSettingTraits<SceneSetting::cameraPosition>::Stored, std::string>);
}

TEST(Scene3DExportCopy, SharesTheVideoConfigAndStaysAtTheSceneRate)
{
    ProjectFolder folder;
    folder.write(folder.info(StreamType::screen));
    Scene3D editor(folder.path());
    editor.apply(changedConfig());
    editor.videoConfig()->updateRenderFPS(30);

    testing::internal::CaptureStdout();
    // The copy is built from the editor's snapshot, the editor's own video config object and the
    // project folder.
    Scene3D copy(editor.snapshot(), editor.videoConfig(), folder.path());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(copy.videoConfig(), editor.videoConfig());
    // The config object is shared, so the copy's construction puts the render rate back to 60. The
    // editor sees this, even though it had just set 30.
    EXPECT_EQ(editor.videoConfig()->renderFps(), 60.0);
    EXPECT_EQ(copy.snapshot(), changedConfig());
    EXPECT_EQ(copy.streamType(), StreamType::screen);
    EXPECT_EQ(copy.scale.get(), 0.7);
    // One redraw line for every applied setting that left its default, the
    // zoom blocks excepted (23 here), then one as the built graph switches
    // the camera's motion blur off and one as the first cursor node is
    // chosen. No preview is attached to a copy.
    EXPECT_EQ(countOccurrences(out, "metalView is nil, refreshMetalView failed\n"), 25);
    // Unlike a fresh scene, an export copy prints no renderFps line.
    EXPECT_EQ(countOccurrences(out, "videoConfig.renderFps"), 0);
}

// Fresh scenes, and archives whose description cannot be read, get blocks computed from activity,
// equal to events.scenes. Readable archives and export copies keep changedConfig's blocks.
TEST(Scene3DEvents, OnlyAFreshRecordingOrAnUnreadableDescriptionGetsAutomaticBlocks)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Scene3D>(const ProjectFolder&)> make;
        bool automatic;
    };
    const Case cases[] = {
        {"fresh", [](const ProjectFolder& f) { return std::make_unique<Scene3D>(f.path()); }, true},
        {"archived", [](const ProjectFolder& f) { return std::make_unique<Scene3D>(f.path(), std::nullopt); }, false},
        {"unreadable archived",
         [](const ProjectFolder& f) {
             // "[]" is valid JSON but not an object, so the description still fails to load and
             // the scene falls back to automatic blocks.
             f.writeText("[]");
             return std::make_unique<Scene3D>(f.path(), std::nullopt);
         },
         true},
        {"export copy",
         [](const ProjectFolder& f) {
             return std::make_unique<Scene3D>(changedConfig(), ProjectManager::shared().videoConfig(f.path()),
                                              f.path());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFolder folder;
        ProjectInfo info = folder.info(StreamType::screen);
        info.sceneConfig = changedConfig();
        folder.write(info);
        folder.record(10);
        testing::internal::CaptureStdout();
        const auto scene = c.make(folder);
        (void)testing::internal::GetCapturedStdout();

        const auto& events = scene->events;
        EXPECT_FALSE(events.mouseEvents.empty());
        // Sample lists hold one entry per output frame: 10 s × 60 = 600.
        EXPECT_EQ(events.rawSampledPoints.size(), 600u); // 10 s at the scene's 60 per second
        EXPECT_EQ(events.springPositions.size(), 600u);
        ASSERT_EQ(events.cameraMoveData.size(), 600u);
        if (c.automatic) {
            EXPECT_FALSE(scene->scenes.get().empty());
            EXPECT_EQ(scene->scenes.get(), events.scenes);
        } else {
            EXPECT_EQ(scene->scenes.get(), changedConfig().scenes);
            // Recomputed from the saved blocks before the constructor returns.
            EXPECT_GT(events.cameraMoveData[300].x, 0.0);
            EXPECT_EQ(events.cameraMoveData[300].timestamp, events.rawSampledPoints[300].timestamp);
        }
    }
}

// Saving keeps every setting of the snapshot except motion intensity. That is always written as
// 0.2, whatever the scene holds, here 0.9.
TEST(Scene3DSave, WritesTheSceneSettingsWithTheFixedMotionIntensity)
{
    ProjectFolder folder;
    folder.write(folder.info(StreamType::area));
    Scene3D scene(folder.path());
    scene.apply(changedConfig()); // motion intensity 0.9
    scene.cornerRadius.set(12.5);

    // updateSceneConfig returns an optional-like result; having a value means the description was
    // written.
    ASSERT_TRUE(ProjectManager::shared().updateSceneConfig(folder.path(), scene.snapshot()).has_value());

    const Json written = folder.readDescription();
    EXPECT_EQ(written["scene_config"]["motion_intensity"].get<double>(), 0.2);
    EXPECT_EQ(written["scene_config"]["corner_radius"].get<double>(), 12.5);
    // The stream type is written as an integer under record_meta_data, next to the scene settings.
    EXPECT_EQ(written["record_meta_data"]["streamType"].get<int>(), 3);
    SceneConfig expected = scene.snapshot();
    expected.motionIntensity = 0.2;
    // Reading the file back gives the snapshot with only motionIntensity replaced.
    EXPECT_EQ(ProjectInfo::read(folder.path()).value().sceneConfig, expected);
}
