/*
 * Checks how ProjectInfo and the fixture's ProjectManager read and write a folder's project.json.
 * A new project must produce an exact text. Absent or null optional keys must read as fixed
 * values. encode and decode must round-trip. Malformed files must be refused by every reader and
 * writer without losing a byte. Rewrites must keep known members and drop unknown ones. Non-finite
 * values and oversized texts must fail before anything is written, and an interrupted write must
 * leave the old file. The fixture supplies `manager` and a controllable `clock` whose `now` the
 * tests advance and whose `sleeps` they count.
 */
#include "project/ProjectInfo.h"

#include "ProjectTestSupport.h"
#include "base/Files.h"
#include "base/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace daderuz;
using namespace daderuz::project;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

class ProjectInfoTest : public test::ProjectManagerFixture {
protected:
    // Writes the given text verbatim as project.json in a fresh temporary folder and returns the
    // folder, so a test can hand the manager text the encoder would never produce.
    static fs::path writeProject(const std::string& text)
    {
        const fs::path folder = test::makeTempFolder("file");
        test::writeText(folder / "project.json", text);
        return folder;
    }
};

// Holds the three required top-level members and the six scene keys the reader insists on, and
// nothing else. Several tests compare file bytes against this exact string after a refused write,
// so its spacing matters.
constexpr const char* kMinimal = R"({
  "recording_date": "2025-01-31T09:05:07Z",
  "name": "Demo",
  "scene_config": {"corner_radius": 12, "elevation": 1.25, "scale": 0.9, "show_camera": true,
                   "camera_position": "topRight", "scenes": []}
})";

} // namespace

TEST_F(ProjectInfoTest, NewProjectFileHoldsEveryMemberInTableOrder)
{
    clock.now += std::chrono::milliseconds(700); // a fractional second is written as whole seconds
    const auto folder = manager->setupNewProject();
    ASSERT_TRUE(folder);
    // The folder name uses the same whole second as recording_date, with a space instead of the T
    // and no zone letter.
    EXPECT_EQ(folder->filename(), "2025-01-31 09:05:07");
    // The whole text is compared, so this pins the member order, the two-space indentation,
    // doubles printed with a trailing .0, a null forced_cursor_type, and format_version and
    // record_meta_data following scene_config.
    EXPECT_EQ(test::readText(*folder / "project.json"), R"({
  "recording_date": "2025-01-31T09:05:07Z",
  "name": "Recording 2025-01-31 09:05:07",
  "scene_config": {
    "corner_radius": 0.0,
    "elevation": 0.0,
    "scale": 1.0,
    "show_camera": false,
    "camera_position": "",
    "scenes": [],
    "microphone_volume": 1.0,
    "system_audio_volume": 1.0,
    "is_microphone_muted": false,
    "is_system_audio_muted": false,
    "forced_cursor_type": null,
    "mouse_base_scale": 2.0,
    "is_cursor_hidden": false,
    "camera_height_ratio": 0.3,
    "is_camera_mirrored_horizontally": false,
    "camera_corner_radius": 20.0,
    "camera_shape": "circle",
    "is_camera_size_responsive_to_zoom": true,
    "rotation_intensity": 0.39269906,
    "background_type": "Wallpaper",
    "gradient_style_name": "45:EC4899-0|EF4444-50|EAB308-100",
    "solid_color_name": "#FFD966",
    "wallpaper_name": "custom_1",
    "motion_intensity": 0.2
  },
  "format_version": "1.0.0",
  "record_meta_data": {
    "screenSizeWidth": 3456.0,
    "screenSizeHeight": 2234.0,
    "scaleFactor": 2,
    "streamType": 0
  }
})");
    // The rotation default is one float step below the float nearest to pi/8.
    EXPECT_EQ(std::nextafter(SceneConfig::kDefaultRotationIntensity, 1.0f), static_cast<float>(M_PI / 8));
}

TEST_F(ProjectInfoTest, MinimalFileReadsEveryOptionalSettingAtItsAbsentValue)
{
    // decode takes raw text and returns either the value or an error whose describe() is printed
    // when the assertion fails.
    const auto info = ProjectInfo::decode(kMinimal);
    ASSERT_TRUE(info) << info.error().describe();
    EXPECT_EQ(info->name, "Demo");
    // A file without these members reads them as empty optionals, not as the values a new project
    // would write.
    EXPECT_FALSE(info->formatVersion);
    EXPECT_FALSE(info->recordMetaData);

    SceneConfig expected; // the absent-key values
    expected.cornerRadius = 12;
    expected.elevation = 1.25;
    expected.scale = 0.9;
    expected.showCameraVideo = true;
    expected.cameraPosition = "topRight";
    // Comparing the whole struct shows that every key left out of kMinimal reads exactly as a
    // default-constructed SceneConfig.
    EXPECT_EQ(info->sceneConfig, expected);
    EXPECT_EQ(info->sceneConfig.cameraCornerRadius, 10.0); // a new project writes 20
    EXPECT_TRUE(info->sceneConfig.isCameraSizeResponsiveToZoom);
    // An absent rotation reads as the same float literal that a new project writes.
    EXPECT_EQ(info->sceneConfig.rotationIntensity, 0.39269906f);
    EXPECT_EQ(info->sceneConfig.gradientStyleName, "45:EC4899-0|EF4444-50|EAB308-100");

    // null reads like absent for optional keys, also the forced cursor type
    auto doc = nlohmann::ordered_json::parse(kMinimal);
    doc["scene_config"]["is_camera_size_responsive_to_zoom"] = nullptr;
    doc["scene_config"]["forced_cursor_type"] = nullptr;
    doc["format_version"] = nullptr;
    // decode does not depend on layout, so the compact dump() is as good as the indented file
    // text.
    const auto withNulls = ProjectInfo::decode(doc.dump());
    ASSERT_TRUE(withNulls);
    EXPECT_TRUE(withNulls->sceneConfig.isCameraSizeResponsiveToZoom);
    EXPECT_FALSE(withNulls->sceneConfig.forcedCursorType);
    EXPECT_FALSE(withNulls->formatVersion);
}

TEST_F(ProjectInfoTest, EncodeDecodeRoundTripKeepsEveryField)
{
    ProjectInfo info;
    // A whole number of seconds, because the date format keeps only whole seconds and anything
    // finer would not survive the round trip.
    info.recordingDate = std::chrono::sys_seconds(std::chrono::seconds(1700000000));
    info.name = "Round trip";
    info.sceneConfig = SceneConfig::newProject();
    // A non-null cursor, a non-default background and a changed volume exercise the paths that a
    // new project leaves at their defaults.
    info.sceneConfig.forcedCursorType = CursorType(CursorType::Kind::iBeam);
    info.sceneConfig.backgroundType = BackgroundType::gradient;
    info.sceneConfig.microphoneVolume = 0.7f;
    info.sceneConfig.scenes = {TimelineZoomGroup::make(1.0, 2.5, 1.8f)};
    // scalePoint is set after make() so that a field make() does not take is also carried through.
    info.sceneConfig.scenes[0].scalePoint = base::Point{0.25, 0.75};
    info.recordMetaData = RecordMetaData{{1920, 1080}, 1, StreamType::area};
    info.formatVersion = "1.0.0";
    // encode can fail, for example on a non-finite number (see the test on non-finite settings),
    // so its result is checked before use.
    const auto text = info.encode();
    ASSERT_TRUE(text);
    const auto back = ProjectInfo::decode(*text);
    ASSERT_TRUE(back) << back.error().describe();
    EXPECT_EQ(*back, info);
    // The float 0.7f is written at float precision as 0.7, not as the longer expansion of its
    // double value, and the comma shows another member follows.
    EXPECT_NE(text->find("\"microphone_volume\": 0.7,"), std::string::npos);
    // A forced cursor is written as its name string, not as a number.
    EXPECT_NE(text->find("\"forced_cursor_type\": \"iBeam\""), std::string::npos);
}

TEST_F(ProjectInfoTest, UnreadableFilesAreRefusedAndLeftByteIdenticalByARewrite)
{
    // Parses kMinimal, applies one change and dumps with four-space indentation. That layout
    // differs from the writer's two spaces, so any rewrite would show in the byte comparison
    // below.
    auto mutate = [](auto change) {
        auto doc = nlohmann::ordered_json::parse(kMinimal);
        change(doc);
        return doc.dump(4);
    };
    using J = nlohmann::ordered_json;
    // Each case breaks one reading rule. scaleFactor must be present and an integer, streamType
    // must be a known value (0 is, 4 is not), and background_type must be a known name. The date
    // needs whole seconds and a Z. Required keys must be present and non-null, types are not
    // coerced, and a zoom block needs is_manual.
    const std::pair<const char*, std::string> cases[] = {
        {"meta data without scaleFactor", mutate([](J& d) {
             d["record_meta_data"] = {{"screenSizeWidth", 1.0}, {"screenSizeHeight", 1.0}, {"streamType", 0}};
         })},
        {"fractional scale factor", mutate([](J& d) {
             d["record_meta_data"] = {
                 {"screenSizeWidth", 1.0}, {"screenSizeHeight", 1.0}, {"scaleFactor", 1.5}, {"streamType", 0}};
         })},
        {"unknown stream type", mutate([](J& d) {
             d["record_meta_data"] = {
                 {"screenSizeWidth", 1.0}, {"screenSizeHeight", 1.0}, {"scaleFactor", 2}, {"streamType", 4}};
         })},
        {"unknown background type", mutate([](J& d) { d["scene_config"]["background_type"] = "Video"; })},
        {"fractional-second date", mutate([](J& d) { d["recording_date"] = "2025-01-31T09:05:07.250Z"; })},
        {"date without zone", mutate([](J& d) { d["recording_date"] = "2025-01-31T09:05:07"; })},
        {"missing required scene key", mutate([](J& d) { d["scene_config"].erase("scenes"); })},
        {"null required key", mutate([](J& d) { d["scene_config"]["camera_position"] = nullptr; })},
        {"wrong type", mutate([](J& d) { d["scene_config"]["is_cursor_hidden"] = "yes"; })},
        {"forced cursor that is not a string", mutate([](J& d) { d["scene_config"]["forced_cursor_type"] = 3; })},
        {"zoom block without is_manual", mutate([](J& d) {
             d["scene_config"]["scenes"] = J::array({{{"start_time", 0},
                                                      {"end_time", 1},
                                                      {"zoom", 2},
                                                      {"type", "ZOOM"},
                                                      {"id", "A"},
                                                      {"is_disabled", false}}});
         })},
        {"not JSON", "{\"recording_date\": "},
        {"not an object", "[1, 2]"},
    };
    // For each bad file, reading fails and so do the display name and both updates, because every
    // update first reads the existing description.
    for (const auto& [what, text] : cases) {
        const fs::path folder = writeProject(text);
        const auto read = manager->readProjectInfo(folder);
        EXPECT_FALSE(read) << what;
        EXPECT_FALSE(manager->projectDisplayName(folder)) << what;
        EXPECT_FALSE(manager->updateRecordMetaData(folder, {1, 1}, 1, StreamType::screen)) << what;
        EXPECT_FALSE(manager->updateSceneConfig(folder, SceneConfig{})) << what;
        // The file is byte-identical afterwards: a refused update never rewrites an unreadable
        // description.
        EXPECT_EQ(test::readText(folder / "project.json"), text) << what;
    }
    EXPECT_FALSE(manager->readProjectInfo(test::makeTempFolder("empty"))); // no file at all
}

TEST_F(ProjectInfoTest, RewritesKeepOtherMembersAndDropUnknownKeys)
{
    auto doc = nlohmann::ordered_json::parse(kMinimal);
    // Unknown keys at both the top level and inside scene_config, plus a non-default
    // motion_intensity to see which settings a rewrite carries over.
    doc["extra_top"] = 1;
    doc["scene_config"]["extra_scene"] = true;
    doc["scene_config"]["motion_intensity"] = 0.9;
    const fs::path folder = writeProject(doc.dump(2));

    // An update writes the decoded description back with only record_meta_data replaced. Since
    // unknown keys are not kept by decode, they vanish from the file.
    ASSERT_TRUE(manager->updateRecordMetaData(folder, {2560, 1440}, 2, StreamType::window));
    auto text = test::readText(folder / "project.json");
    EXPECT_EQ(text.find("extra_"), std::string::npos);
    EXPECT_EQ(text.find("format_version"), std::string::npos); // absent stays absent
    auto info = manager->readProjectInfo(folder);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->recordMetaData, (RecordMetaData{{2560, 1440}, 2, StreamType::window}));
    // A record metadata update leaves the scene settings as read, including the non-default 0.9.
    EXPECT_EQ(info->sceneConfig.motionIntensity, 0.9);

    SceneConfig settings; // a scene's snapshot
    settings.motionIntensity = 0.7;       // the scene's own
    settings.cameraPosition = "topCenter";
    settings.cameraShape = "vertical";
    settings.rotationIntensity = 0.5f;
    settings.forcedCursorType = CursorType::fromRawValue("c_12");
    // updateSceneConfig stores settings.snapshotForSaving(), not the settings exactly as passed.
    ASSERT_TRUE(manager->updateSceneConfig(folder, settings));
    info = manager->readProjectInfo(folder);
    ASSERT_TRUE(info);
    // The stored scene equals the snapshot. The camera position passes through unchanged, while
    // motionIntensity comes out 0.2, neither the 0.7 set above nor the file's earlier 0.9.
    EXPECT_EQ(info->sceneConfig, settings.snapshotForSaving());
    EXPECT_EQ(info->sceneConfig.cameraPosition, "topCenter");
    EXPECT_EQ(info->sceneConfig.motionIntensity, 0.2); // whatever the file held
    // Members outside scene_config, the name and the metadata written just before, survive the
    // scene update.
    EXPECT_EQ(info->name, "Demo");
    EXPECT_EQ(info->recordMetaData, (RecordMetaData{{2560, 1440}, 2, StreamType::window}));

    // A new project keeps its "1.0.0" through a rewrite.
    const auto fresh = manager->setupNewProject();
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(manager->updateSceneConfig(*fresh, settings));
    // A present format_version is carried through a rewrite, just as an absent one stays absent
    // above.
    EXPECT_EQ(manager->readProjectInfo(*fresh)->formatVersion, "1.0.0");
}

TEST_F(ProjectInfoTest, NonFiniteSettingFailsBeforeAnythingIsWritten)
{
    const fs::path folder = writeProject(kMinimal);
    // Three ways a value can be non-finite: a NaN double, an infinite float, and a NaN nested
    // inside a zoom block.
    for (auto poison : std::initializer_list<std::function<void(SceneConfig&)>>{
             [](SceneConfig& s) { s.scale = std::nan(""); },
             [](SceneConfig& s) { s.microphoneVolume = std::numeric_limits<float>::infinity(); },
             [](SceneConfig& s) { s.scenes = {TimelineZoomGroup::make(0, std::nan(""), 2.0f)}; },
         }) {
        // Apart from the poisoned field, the settings are defaults, so only that field can make
        // the update fail.
        SceneConfig settings;
        poison(settings);
        const auto r = manager->updateSceneConfig(folder, settings);
        ASSERT_FALSE(r);
        // The error comes from encoding, in the JSON domain, before the file is opened.
        EXPECT_EQ(r.error().domain, "JSON");
        // The old description is untouched because nothing was written.
        EXPECT_EQ(test::readText(folder / "project.json"), kMinimal);
    }
    // A NaN screen width in the record metadata is refused the same way.
    EXPECT_FALSE(manager->updateRecordMetaData(folder, {std::nan(""), 1}, 1, StreamType::screen));
    EXPECT_EQ(test::readText(folder / "project.json"), kMinimal);
}

TEST_F(ProjectInfoTest, AWriteThatFailsHalfWayLeavesTheOldFile)
{
    const auto folder = manager->setupNewProject();
    ASSERT_TRUE(folder);
    const std::string before = test::readText(*folder / "project.json");
    // The existing description must fit under the 4096 bytes passed to the child below, so only
    // the larger rewrite can hit the limit.
    ASSERT_LT(before.size(), 4096u);

    SceneConfig big; // far more than the child may write
    // 200 zoom blocks push the encoded text well past 4096 bytes.
    for (int i = 0; i < 200; ++i)
        big.scenes.push_back(TimelineZoomGroup::make(i, i + 0.5, 2.0f));
    // The child reports 0 only when the update fails with POSIX EFBIG, the error for a file grown
    // beyond the allowed size; any other outcome gives 1.
    const int status = test::runInChild(
        [&] {
            const auto r = manager->updateSceneConfig(*folder, big);
            return !r && r.error().domain == "POSIX" && r.error().code == EFBIG ? 0 : 1;
        },
        4096);
    EXPECT_EQ(status, 0);
    // The interrupted rewrite leaves the old bytes in place.
    EXPECT_EQ(test::readText(*folder / "project.json"), before);
    // No partial or temporary file is left beside project.json.
    for (const auto& e : fs::directory_iterator(*folder))
        EXPECT_EQ(e.path().filename(), "project.json") << "left behind: " << e.path();
}


// What the editor saves it reads back: the reader's cap lies above the
// largest description within the bound on zoom blocks as the writer prints
// it, a description beyond the bound is refused, and a text beyond the cap is
// never written.
TEST_F(ProjectInfoTest, TheLargestDescriptionWithinTheBoundIsReadBackAndNoLargerOneIsWritten)
{
    // Every field of a block at its longest as the application makes it.
    constexpr double kLongestDouble = -2.2250738585072014e-308;
    // The negative smallest normal double and float have among the longest printed forms, so every
    // numeric field prints at its widest.
    TimelineZoomGroup longest = TimelineZoomGroup::make(kLongestDouble, kLongestDouble, -1.17549435e-38f);
    longest.scalePoint = base::Point{kLongestDouble, kLongestDouble};
    ProjectInfo info;
    info.name = std::string(255, 'n'); // a name taken from the longest file name
    info.sceneConfig = SceneConfig::newProject();
    info.formatVersion = ProjectInfo::kFormatVersion;
    // Negative values add a sign character to each number, including the integer scale factor.
    info.recordMetaData = RecordMetaData{{kLongestDouble, kLongestDouble}, -1, StreamType::window};
    // Replaces the zoom blocks with n copies of the longest block and returns the encoded length,
    // or 0 if encoding fails.
    const auto bytesWith = [&](std::size_t blocks) {
        info.sceneConfig.scenes.assign(blocks, longest);
        const auto text = info.encode();
        EXPECT_TRUE(text) << text.error().describe();
        return text ? text->size() : 0;
    };
    const std::size_t others = bytesWith(0);
    // The difference between three blocks and two is the cost of one further block together with
    // its separator.
    const std::size_t perBlock = bytesWith(3) - bytesWith(2);
    EXPECT_LE(others, ProjectInfo::kMaxOtherBytes);
    EXPECT_LE(perBlock, ProjectInfo::kMaxBlockBytes);
    EXPECT_LE(bytesWith(1) - others, ProjectInfo::kMaxBlockBytes); // the first block, without a separator
    // The file cap must hold the first block with all other members, plus kMaxZoomBlocks − 1
    // further blocks at their widest.
    EXPECT_GE(ProjectInfo::kMaxFileBytes, bytesWith(1) + (kMaxZoomBlocks - 1) * perBlock);

    // As many blocks as the bound allows are read; one more is refused.
    const auto compact = [](std::size_t blocks) {
        // Builds compact one-line text from kMinimal with n small zoom blocks, well under the byte
        // cap, so only the block count can be the reason for a refusal.
        Json doc = Json::parse(kMinimal);
        // The block is converted through its JSON conversion, giving the same form the writer
        // prints.
        const Json one = TimelineZoomGroup::make(0, 1, 2.0f);
        Json& scenes = doc["scene_config"]["scenes"];
        for (std::size_t i = 0; i < blocks; ++i)
            scenes.push_back(one);
        return doc.dump();
    };
    const auto atBound = ProjectInfo::decode(compact(kMaxZoomBlocks));
    ASSERT_TRUE(atBound) << atBound.error().describe();
    EXPECT_EQ(atBound->sceneConfig.scenes.size(), kMaxZoomBlocks);
    // One block past kMaxZoomBlocks is refused, and the message names the zoom block bound.
    const auto beyond = ProjectInfo::decode(compact(kMaxZoomBlocks + 1));
    ASSERT_FALSE(beyond);
    EXPECT_NE(beyond.error().message.find("zoom blocks"), std::string::npos) << beyond.error().message;

    // A description the reader would refuse is not written: the old file stays.
    const fs::path folder = writeProject(kMinimal);
    // One block over the bound: write refuses the description it could not read back.
    info.sceneConfig.scenes.assign(kMaxZoomBlocks + 1, TimelineZoomGroup::make(0, 1, 2.0f));
    EXPECT_FALSE(info.write(folder));
    info.sceneConfig.scenes.assign(1, longest);
    info.sceneConfig.scenes[0].id.assign(ProjectInfo::kMaxFileBytes, 'i'); // only a hand-made block is so long
    const auto written = info.write(folder);
    ASSERT_FALSE(written);
    // An oversized text is refused in the JSON domain at encoding, so the old file below still
    // holds kMinimal.
    EXPECT_EQ(written.error().domain, "JSON");
    EXPECT_EQ(test::readText(folder / "project.json"), kMinimal);
}
