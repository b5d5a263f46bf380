// The zoom blocks read straight from a description's text give exactly what
// the JSON reader gives, and every text the quick reader does not take is
// left to the JSON reader.
#include "project/ZoomBlocksText.h"

#include "project/ProjectInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace daderuz::project;
using Json = nlohmann::ordered_json;

namespace {

// A description whose "scenes" array is `scenes`, written as it stands.
std::string describe(const std::string& scenes, const std::string& around = "")
{
    // The scenes text is spliced in unparsed, so a case can pass broken or repeated members;
    // `around` goes in after the name and before scene_config.
    return R"({"recording_date": "2025-01-31T09:05:07Z", "name": "Blocks", )" + around +
           R"("scene_config": {"corner_radius": 12, "elevation": 0.5, "scale": 0.9, "show_camera": false,
            "camera_position": "", "scenes": )" + scenes + R"(, "is_cursor_hidden": true}})";
}

std::string block(const std::string& members)
{
    // Every member a block needs is already present, so the members a case appends either repeat
    // one of them or add an unknown one.
    return R"({"start_time": 1, "end_time": 2, "zoom": 2, "type": "ZOOM", "id": "A", "is_disabled": false, )"
           R"("is_manual": false)" + members + "}";
}

} // namespace

TEST(ZoomBlocksText, GivesWhatTheJsonReaderGivesAndLeavesItTheRest)
{
    ProjectInfo written;
    written.name = "Written";
    // Doubles that print awkwardly (0.30000000000000004, 1e-7, 1e300) and a second block with
    // every flag set check that the quick reader gets exact values from the writer's own output.
    written.sceneConfig.scenes = {TimelineZoomGroup::make(0.1, 0.30000000000000004, 1.1f),
                                  TimelineZoomGroup::make(1e-7, 123456.789, 4.0f)};
    written.sceneConfig.scenes[1].isDisabled = true;
    written.sceneConfig.scenes[1].isManual = true;
    written.sceneConfig.scenes[1].scalePoint = daderuz::base::Point{-0.5, 1e300};
    const std::string pretty = written.encode().value();
    const struct {
        const char* what;
        std::string text;
    } taken[] = {
        {"as the writer writes it", pretty},
        {"compact", Json::parse(pretty).dump()},
        {"no blocks", describe("[]")},
        {"members in another order, repeated, unknown",
         describe("[" + block(R"(, "zoom": 3, "note": "x", "count": -12, "flag": true, "none": null, "id": "B")") +
                  "]")},
        {"numbers as the reader reads them",
         describe("[" + block(R"(, "start_time": -0, "end_time": 12345678901234567890, "zoom": 2.5e-3)") + "," +
                  block(R"(, "start_time": -9223372036854775809, "end_time": 1E+2, "zoom": 1e38)") + "]")},
        {"a fixed point, then none", describe("[" + block(R"(, "scale_point": [1.5, -2], "scale_point": null)") +
                                              "," + block(R"(, "scale_point": [ 0 , 1e-3 ])") + "]")},
        {"space of every kind", describe("[\r\n\t" + block("") + " \n, " + block("") + "\t]")},
        {"the rest not JSON", describe("[" + block("") + "]") + "}"},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.what);
        // Each text here must be taken by the quick reader; its blocks are then compared with what
        // nlohmann reads, and its rest with the parsed document once scenes is emptied.
        const auto quick = takeZoomBlocks(c.text);
        ASSERT_TRUE(quick) << "left to the JSON reader";
        Json doc = Json::parse(c.text, nullptr, false);
        // The last case has text after the closing brace, which nlohmann refuses; the quick reader
        // still takes it, so its result is not compared, and a full decode of the whole text must
        // still fail.
        if (doc.is_discarded()) {
            EXPECT_FALSE(ProjectInfo::decode(c.text));
            continue;
        }
        EXPECT_EQ(quick->blocks, doc["scene_config"]["scenes"].get<std::vector<TimelineZoomGroup>>());
        // The rest is the description with its scenes array emptied, so after the same change to
        // the parsed document the two must be equal.
        doc["scene_config"]["scenes"] = Json::array();
        EXPECT_EQ(Json::parse(quick->rest), doc);
    }
    // A full decode of the writer's own text gives back blocks equal to those written.
    EXPECT_EQ(ProjectInfo::decode(pretty).value().sceneConfig.scenes, written.sceneConfig.scenes);

    const struct {
        const char* what;
        std::string text;
    } left[] = {
        {"an escape in a text", describe("[" + block(R"(, "id": "A\u0042")") + "]")},
        {"a text beyond ASCII", describe("[" + block(R"(, "id": "é")") + "]")},
        {"a member holding an object", describe("[" + block(R"(, "extra": {"a": 1})") + "]")},
        {"a member missing", describe(R"([{"start_time": 1, "end_time": 2, "zoom": 2, "type": "ZOOM", "id": "A",)"
                                      R"( "is_disabled": false}])")},
        {"a member of another type", describe("[" + block(R"(, "zoom": "2")") + "]")},
        {"a number beyond a double", describe("[" + block(R"(, "zoom": 1e400)") + "]")},
        {"a number too near zero", describe("[" + block(R"(, "zoom": 1e-400)") + "]")},
        {"a number with a leading zero", describe("[" + block(R"(, "zoom": 02)") + "]")},
        {"not a number", describe("[" + block(R"(, "zoom": NaN)") + "]")},
        {"a fixed point of three", describe("[" + block(R"(, "scale_point": [1, 2, 3])") + "]")},
        {"scenes twice", describe(R"([], "scenes": [])")},
        {"scene_config twice", describe("[]", R"("scene_config": {"scenes": []}, )")},
        {"the key spelled with an escape", describe(R"([], "sc\u0065nes": [])")},
        {"not an array", describe("{}")},
        {"a byte-order mark", "\xEF\xBB\xBF" + describe("[]")},
    };
    // Any text outside the quick reader's narrow grammar must give no result, so the caller falls
    // back to the JSON reader for it.
    for (const auto& c : left)
        EXPECT_FALSE(takeZoomBlocks(c.text)) << c.what;
}
