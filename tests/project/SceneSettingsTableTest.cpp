#include "project/ProjectInfo.h"
#include "project/SceneSettingsTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

using namespace daderuz::project;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kDescription = R"({
  "recording_date": "2025-01-31T09:05:07Z",
  "name": "Hostile",
  "scene_config": {"corner_radius": 12, "elevation": 0.5, "scale": 0.9, "show_camera": false,
                   "camera_position": "", "scenes": []}
})";

// The description with one scene member's value given as raw JSON text, so
// that numbers beyond a double (1e999, which the parser reads as infinite)
// reach the reader as they would from a hand-made file.
std::string withSetting(const std::string& key, const std::string& number)
{
    Json doc = Json::parse(kDescription);
    doc["scene_config"][key] = "@@";
    std::string text = doc.dump();
    text.replace(text.find("\"@@\""), 4, number);
    return text;
}

double settingOf(const SceneConfig& c, const std::string& key)
{
    if (key == "corner_radius") return c.cornerRadius;
    if (key == "elevation") return c.elevation;
    if (key == "scale") return c.scale;
    if (key == "microphone_volume") return c.microphoneVolume;
    if (key == "system_audio_volume") return c.systemAudioVolume;
    if (key == "mouse_base_scale") return c.mouseBaseScale;
    if (key == "camera_height_ratio") return c.cameraHeightRatio;
    if (key == "camera_corner_radius") return c.cameraCornerRadius;
    if (key == "rotation_intensity") return c.rotationIntensity;
    if (key == "motion_intensity") return c.motionIntensity;
    ADD_FAILURE() << "no such setting " << key;
    return 0;
}

TimelineZoomGroup block(double start, double end) { return TimelineZoomGroup::make(start, end, 2.0f); }

} // namespace

// Each number of the scene settings, at both huge ends, beyond a double, and
// 0: the read keeps the description readable and every value within the
// range the setting's panel offers; a value that is not finite reads as the
// setting's default.
TEST(SceneSettingsTable, EveryNumberOfADescriptionIsClampedToItsPanelsRange)
{
    // The panels' ranges, as the user finds them on the sliders.
    const struct {
        const char* key;
        SettingBounds range;
    } settings[] = {
        {"corner_radius", {0, 100}},
        {"elevation", {0, 1.5}},
        {"scale", {0.5, 1.0}},
        {"microphone_volume", {0, 1}},
        {"system_audio_volume", {0, 1}},
        {"mouse_base_scale", {1, 8}},
        {"camera_height_ratio", {0.1, 1.0}},
        {"camera_corner_radius", {0, 60}},
        {"rotation_intensity", {0, std::numbers::pi / 2}},
    };
    const struct {
        const char* text;
        double (*expected)(const SettingBounds&);
    } values[] = {
        {"1e308", [](const SettingBounds& r) { return r.maximum; }},
        {"-1e308", [](const SettingBounds& r) { return r.minimum; }},
        {"0", [](const SettingBounds& r) { return std::max(r.minimum, 0.0); }},
        {"0.75", [](const SettingBounds& r) { return std::clamp(0.75, r.minimum, r.maximum); }},
    };
    for (const auto& s : settings) {
        // Beyond a double: the parser refuses the whole description, so no
        // number that is not finite reaches a setting.
        for (const char* beyond : {"1e999", "-1e999"})
            EXPECT_FALSE(ProjectInfo::decode(withSetting(s.key, beyond))) << s.key << " = " << beyond;
        for (const auto& v : values) {
            const auto info = ProjectInfo::decode(withSetting(s.key, v.text));
            ASSERT_TRUE(info) << s.key << " = " << v.text << ": " << info.error().describe();
            const double got = settingOf(info->sceneConfig, s.key);
            // Single-precision settings hold the float nearest the bound.
            EXPECT_FLOAT_EQ(got, v.expected(s.range)) << s.key << " = " << v.text;
            EXPECT_GE(got, s.range.minimum - 1e-6) << s.key << " = " << v.text;
            EXPECT_LE(got, s.range.maximum + 1e-6) << s.key << " = " << v.text;
        }
    }
}

// Zoom blocks of a description: zoom to the zoom panel's 1-4, times not
// negative and in order. (Values that are not finite cannot come from the
// parser; withinRanges drops them all the same, see below.)
TEST(SceneSettingsTable, ZoomBlocksOfADescriptionAreMadeSound)
{
    const struct {
        const char* name;
        const char* json; // start, end, zoom, point
        double start, end;
        float zoom;
        bool keepsPoint;
    } cases[] = {
        {"sane", R"("start_time": 1, "end_time": 3, "zoom": 2.5, "scale_point": [10, 20])", 1, 3, 2.5f, true},
        {"reversed", R"("start_time": 9, "end_time": 4, "zoom": 2)", 4, 9, 2.0f, false},
        {"negative", R"("start_time": -5, "end_time": 2, "zoom": 2)", 0, 2, 2.0f, false},
        {"both negative", R"("start_time": -1e308, "end_time": -3, "zoom": 2)", 0, 0, 2.0f, false},
        {"huge zoom", R"("start_time": 0, "end_time": 1, "zoom": 1e308)", 0, 1, 4.0f, false},
        {"huge negative zoom", R"("start_time": 0, "end_time": 1, "zoom": -1e308)", 0, 1, 1.0f, false},
        {"zero zoom", R"("start_time": 0, "end_time": 1, "zoom": 0)", 0, 1, 1.0f, false},
        {"huge point", R"("start_time": 0, "end_time": 1, "zoom": 2, "scale_point": [1e308, -1e308])", 0, 1, 2.0f,
         true},
    };
    for (const auto& c : cases) {
        const std::string scenes = std::string(R"([{"type": "ZOOM", "id": "A", "is_disabled": false, )")
            + R"("is_manual": true, )" + c.json + "}]";
        const auto info = ProjectInfo::decode(withSetting("scenes", scenes));
        ASSERT_TRUE(info) << c.name << ": " << info.error().describe();
        ASSERT_EQ(info->sceneConfig.scenes.size(), 1u) << c.name;
        const TimelineZoomGroup& b = info->sceneConfig.scenes[0];
        EXPECT_EQ(b.startTime, c.start) << c.name;
        EXPECT_EQ(b.endTime, c.end) << c.name;
        EXPECT_EQ(b.zoom, c.zoom) << c.name;
        EXPECT_EQ(b.scalePoint.has_value(), c.keepsPoint) << c.name;
        if (std::string(c.json).find("scale_point") != std::string::npos) { // a dropped point: automatic
            EXPECT_EQ(b.isManual, c.keepsPoint) << c.name;
        }
    }
}

// The loader's second step, once the recording's length is known: blocks in
// start order, none reaching past the end, none starting at or after it.
TEST(SceneSettingsTable, BlocksAreClampedToTheRecording)
{
    const auto late = block(12, 30);
    const auto crossing = block(8, 1e300);
    const auto early = block(0.5, 2);
    const auto atEnd = block(10, 10);
    const auto clamped = withinRecording({late, crossing, early, atEnd}, 10.0);
    ASSERT_EQ(clamped.size(), 2u);
    EXPECT_EQ(clamped[0], early);
    EXPECT_EQ(clamped[1].id, crossing.id);
    EXPECT_EQ(clamped[1].startTime, 8);
    EXPECT_EQ(clamped[1].endTime, 10);

    // A recording of unknown length clamps nothing but still orders.
    for (double unknown : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto kept = withinRecording({late, early}, unknown);
        ASSERT_EQ(kept.size(), 2u) << unknown;
        EXPECT_EQ(kept[0], early) << unknown;
        EXPECT_EQ(kept[1], late) << unknown;
    }
}

TEST(SceneSettingsTable, ABlockWithValuesThatAreNotFiniteIsMadeSound)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    TimelineZoomGroup b = block(inf, -inf);
    b.zoom = std::numeric_limits<float>::quiet_NaN();
    b.isManual = true;
    b.scalePoint = daderuz::base::Point{std::nan(""), 3};
    const TimelineZoomGroup sound = withinRanges(b);
    EXPECT_EQ(sound.startTime, 0);
    EXPECT_EQ(sound.endTime, 0);
    EXPECT_EQ(sound.zoom, 2.0f);
    EXPECT_FALSE(sound.scalePoint);
    EXPECT_FALSE(sound.isManual);
}

// A row's range: a number is clamped into it, one that is not finite reads
// as the row's default (of the description without the key), a setting
// without a range or that is no number passes unchanged.
TEST(SceneSettingsTable, ARangeClampsAndNonFiniteReadsAsTheDefault)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const SettingBounds r{0.5, 1.0};
    EXPECT_EQ(withinRange(0.7, r), 0.7);
    EXPECT_EQ(withinRange(-3.0, r), 0.5);
    EXPECT_EQ(withinRange(3.0, r), 1.0);
    EXPECT_EQ(withinRange(std::nan(""), r), std::nullopt);
    EXPECT_EQ(withinRange(-inf, kUnbounded), std::nullopt);
    EXPECT_EQ(withinRange(std::numeric_limits<float>::quiet_NaN(), r), std::nullopt);
    EXPECT_EQ(withinRange(1e300, kUnbounded), 1e300);
    EXPECT_EQ(withinRange(std::string("circle"), r), "circle");

    EXPECT_EQ(withinSettingRange<SceneSetting::scale>(std::nan("")), 1.0);
    EXPECT_EQ(withinSettingRange<SceneSetting::scale>(-inf), 1.0);
    EXPECT_EQ(withinSettingRange<SceneSetting::scale>(0.1), 0.5);
    EXPECT_EQ(withinSettingRange<SceneSetting::elevation>(std::nan("")), 0.0);
    EXPECT_EQ(withinSettingRange<SceneSetting::elevation>(1e9), 1.5);
    EXPECT_EQ(withinSettingRange<SceneSetting::microphoneVolume>(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}
