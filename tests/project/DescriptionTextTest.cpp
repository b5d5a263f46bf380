// The description's reader against the one it replaced: nlohmann's parser
// over the whole text, its tree read as before (the reference below, kept
// only here). For every text both give the same project, or both refuse it
// the same way (not JSON, or JSON that is no description). A table of texts
// at the edges of JSON, then texts mutated at random from descriptions as the
// application writes them.
//
// The mutation run is short in the suite; for a long run by hand:
//   DADERUZ_DESCRIPTION_RUNS=3000000 DADERUZ_DESCRIPTION_SEED=7
//     build/tests/project/project_tests --gtest_filter='DescriptionText.*'
#include "project/DescriptionText.h"

#include "base/Json.h"
#include "project/ProjectInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace daderuz;
using namespace daderuz::project;
using Json = nlohmann::ordered_json;

namespace {

// ---- the reference: the reader before simdjson ----

const Json& referenceMember(const Json& j, const char* key)
{
    // Behaves like nlohmann's at(): a missing key throws out_of_range with id 403, so a missing
    // member refuses the block or the description the way the earlier reader did.
    const auto it = j.find(key);
    if (it == j.end())
        throw Json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    return *it;
}

// A block as TimelineZoomGroup's from_json read it.
TimelineZoomGroup referenceBlock(const Json& j)
{
    // Anything other than an object, such as the [1, 2] block in the edge cases, throws before any
    // member is read.
    if (!j.is_object())
        throw Json::type_error::create(302, "a zoom block must be an object", &j);
    // Each helper checks the exact JSON type before calling get, because nlohmann's get<double>
    // also accepts a boolean. A zoom given as the string "2" or as true therefore throws instead
    // of being converted.
    const auto number = [](const Json& v) {
        if (!v.is_number())
            throw Json::type_error::create(302, "not a number", &v);
        return v.get<double>();
    };
    const auto boolean = [](const Json& v) {
        if (!v.is_boolean())
            throw Json::type_error::create(302, "not a boolean", &v);
        return v.get<bool>();
    };
    const auto string = [](const Json& v) {
        if (!v.is_string())
            throw Json::type_error::create(302, "not a string", &v);
        return v.get<std::string>();
    };
    TimelineZoomGroup out;
    out.startTime = number(referenceMember(j, "start_time"));
    out.endTime = number(referenceMember(j, "end_time"));
    out.zoom = TimelineZoomGroup::storedZoom(number(referenceMember(j, "zoom")));
    out.type = string(referenceMember(j, "type"));
    out.id = string(referenceMember(j, "id"));
    out.isDisabled = boolean(referenceMember(j, "is_disabled"));
    out.isManual = boolean(referenceMember(j, "is_manual"));
    // scale_point is optional: if it is absent or null, the point stays unset. Any other value
    // must be an array of exactly two numbers, or the block throws.
    if (const auto it = j.find("scale_point"); it != j.end() && !it->is_null()) {
        if (!it->is_array() || it->size() != 2)
            throw Json::type_error::create(302, "not a point", &*it);
        out.scalePoint = base::Point{number((*it)[0]), number((*it)[1])};
    }
    return out;
}

// ProjectInfo::decode as it was: the whole text parsed into nlohmann's tree.
base::Result<ProjectInfo> referenceDecode(std::string_view text)
{
    namespace json = base::json;
    // Parse errors are returned unchanged, so a text that is not JSON is refused with the parser's
    // error and never reaches the decoding below.
    auto doc = json::parse(text);
    if (!doc)
        return std::unexpected(doc.error());
    try {
        if (!doc->is_object())
            throw json::DecodeError("expected an object at the top level");
        ProjectInfo info;
        info.recordingDate = json::asDate(json::requireMember(*doc, "recording_date"), "recording_date");
        info.name = json::requireString(*doc, "name");
        const Json& settings = json::requireMember(*doc, "scene_config");
        std::optional<TakenZoomBlocks> blocks;
        // blocks stays empty unless scene_config is an object holding a scenes array;
        // readSceneConfig receives that empty optional along with the raw settings.
        if (settings.is_object())
            if (const auto it = settings.find("scenes"); it != settings.end() && it->is_array()) {
                blocks.emplace();
                for (const Json& b : *it) {
                    // A failing block does not refuse the description here. A default block takes
                    // its place, so the block count is unchanged, and only the first failure's
                    // message is kept in unreadable.
                    try {
                        blocks->blocks.push_back(referenceBlock(b));
                    } catch (const std::exception& e) {
                        blocks->blocks.emplace_back();
                        if (!blocks->unreadable)
                            blocks->unreadable = e.what();
                    }
                }
            }
        info.sceneConfig = readSceneConfig(settings, std::move(blocks));
        // format_version and record_meta_data are optional; when present they must convert, and a
        // failed conversion throws into the catch below.
        if (const auto* v = json::optionalMember(*doc, "format_version"))
            info.formatVersion = json::asString(*v, "format_version");
        if (const auto* v = json::optionalMember(*doc, "record_meta_data"))
            info.recordMetaData = v->get<RecordMetaData>();
        return info;
    } catch (const std::exception& e) {
        // Every exception thrown while reading, from the json helpers or from nlohmann's get,
        // becomes one decoding error.
        return std::unexpected(json::decodingError(e));
    }
}

// Empty when a text read where it stands (as a file's text is read, into
// its own spare bytes) gives what a copy of it gives, else what differs.
std::string inPlaceDisagreement(const std::string& text)
{
    // The copy reader is given the text itself, while the in-place reader works on its own copy,
    // standing, which must come back byte for byte unchanged.
    const auto copied = DescriptionText::read(text, DescriptionText::BlocksAt::description);
    std::string standing = text;
    const auto inPlace = DescriptionText::readInPlace(standing, DescriptionText::BlocksAt::description);
    if (standing != text)
        return "the text read in place was changed";
    if (inPlace.has_value() != copied.has_value())
        return inPlace ? "taken in place, refused copied" : "refused in place, taken copied";
    // Two refusals agree only when their messages match word for word, which is stricter than the
    // error codes compared in disagreement.
    if (!inPlace)
        return inPlace.error().message == copied.error().message
                   ? ""
                   : "refused in place otherwise: " + inPlace.error().message;
    // Blocks agree only if both are present or both absent; when present, they must hold equal
    // blocks and the same first unreadable message.
    const auto sameBlocks = [](const std::optional<TakenZoomBlocks>& a, const std::optional<TakenZoomBlocks>& b) {
        return a.has_value() == b.has_value() && (!a || (a->blocks == b->blocks && a->unreadable == b->unreadable));
    };
    // When both readers take the text, the parsed document and the scenes must match as well.
    return inPlace->document == copied->document && sameBlocks(inPlace->scenes, copied->scenes)
               ? ""
               : "read in place into another description";
}

// Empty when both readers agree on `text`, else what differs.
std::string disagreement(const std::string& text)
{
    // The in-place and copied readers must agree before the result is compared with the reference;
    // the first difference found is the one reported.
    if (std::string differs = inPlaceDisagreement(text); !differs.empty())
        return differs;
    const auto now = ProjectInfo::decode(text);
    const auto before = referenceDecode(text);
    // When one side takes a text that the other refuses, the report carries the refusing side's
    // description of the error.
    if (now.has_value() != before.has_value())
        return now ? "taken, refused before: " + before.error().describe()
                   : "refused, taken before: " + now.error().describe();
    // When both refuse, only the error codes must match; the messages are not compared here.
    if (!now)
        return now.error().code == before.error().code
                   ? ""
                   : "refused otherwise: " + now.error().describe() + " | before: " + before.error().describe();
    // The written form tells a sign of zero and every bit of a float apart.
    if (*now != *before || now->encode() != before->encode())
        return "another project";
    return "";
}

std::string descriptionWith(const std::string& scenes, const std::string& more = "")
{
    // Builds a description around a given scenes value. more is spliced in before scene_config, so
    // it must end with a comma and a space to keep the object valid; scenes sits between
    // camera_position and is_cursor_hidden.
    return R"({"recording_date": "2025-01-31T09:05:07Z", "name": "Blocks", )" + more +
           R"("scene_config": {"corner_radius": 12, "elevation": 0.5, "scale": 0.9, "show_camera": false,
            "camera_position": "", "scenes": )" + scenes + R"(, "is_cursor_hidden": true}})";
}

std::string blockWith(const std::string& members)
{
    // All seven required block members come first. members is appended after is_manual and must
    // start with a comma, so any key it repeats appears after its first value.
    return R"({"start_time": 1, "end_time": 2, "zoom": 2, "type": "ZOOM", "id": "A", "is_disabled": false, )"
           R"("is_manual": false)" + members + "}";
}

// Descriptions as the application writes them, the seeds of the mutations.
std::vector<std::string> writtenDescriptions()
{
    // The project mixes values that are hard to write back exactly: a name with a non-ASCII letter
    // and quotes, an end time of 0.30000000000000004, float zooms, a start of 1e-7 and a point
    // coordinate of 1e300.
    ProjectInfo info;
    info.name = "Wr\u00efte \"n\"";
    info.formatVersion = ProjectInfo::kFormatVersion;
    info.recordMetaData = RecordMetaData{{1920, 1080}, 2, StreamType::screen};
    info.sceneConfig = SceneConfig::newProject();
    info.sceneConfig.forcedCursorType = CursorType::Kind::pointingHand;
    info.sceneConfig.scenes = {TimelineZoomGroup::make(0.1, 0.30000000000000004, 1.1f),
                               TimelineZoomGroup::make(1e-7, 123456.789, 4.0f)};
    info.sceneConfig.scenes[1].isManual = true;
    info.sceneConfig.scenes[1].scalePoint = base::Point{12.5, 1e300};
    const std::string pretty = info.encode().value();
    // There are three seeds: the application's pretty output, the same JSON dumped compact by
    // nlohmann, and a hand-built block whose scale point holds a negative zero.
    return {pretty, Json::parse(pretty).dump(), descriptionWith("[" + blockWith(R"(, "scale_point": [1, -0])") + "]")};
}

} // namespace

TEST(DescriptionText, GivesWhatTheParserBeforeItGaveForTextsAtTheEdges)
{
    // Each string is a single array nested n deep. As a member of the top-level object, deep511
    // gives 511 nested containers in all (510 arrays plus the object) and deep512 gives 512.
    const std::string deep511 = std::string(510, '[') + std::string(510, ']');
    const std::string deep512 = std::string(511, '[') + std::string(511, ']');
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"members in another order, repeated, unknown",
         descriptionWith("[" + blockWith(R"(, "zoom": 3, "note": {"a": [1, {"b": null}]}, "id": "B")") + "]")},
        {"a repeated key's last value of another type", descriptionWith("[" + blockWith(R"(, "zoom": "3")") + "]")},
        {"a repeated key's last value of the right type",
         descriptionWith(R"([{"zoom": "x", "start_time": 1, "end_time": 2, "zoom": 2, "type": "ZOOM", "id": "A",)"
                         R"( "is_disabled": false, "is_manual": false}])")},
        {"numbers at the edges",
         descriptionWith("[" + blockWith(R"(, "start_time": -0, "end_time": 12345678901234567890, "zoom": 2.5e-3)") +
                         "," + blockWith(R"(, "start_time": -9223372036854775809, "end_time": 1E+2, "zoom": 1e38)") +
                         "," + blockWith(R"(, "start_time": 100000000000000000000000000000, "end_time": 1e-400)") +
                         "," + blockWith(R"(, "start_time": 4.9e-324, "zoom": -0.0, "end_time": 18446744073709551616)") +
                         "]")},
        {"long fractions that simdjson 3.0 reads wrongly",
         descriptionWith("[" + blockWith(R"(, "start_time": 0.3000000000000184467440737095516160004, "end_time": )"
                                         R"(0.95000000000000000000, "zoom": 1.00000000000000000000000000001)") + "]")},
        {"exponents of many digits that simdjson 3.0 refuses",
         descriptionWith("[" + blockWith(R"(, "start_time": 1e-1844674407370955161607, "end_time": 0e99999999999999999999,)"
                                         R"( "zoom": 2.5e+0000000000000000000000000001)") + "]")},
        {"an exponent of many digits beyond a double", descriptionWith("[" + blockWith(R"(, "zoom": 1e99999999999999999999)") + "]")},
        {"a number of many digits spelled wrongly", descriptionWith("[" + blockWith(R"(, "zoom": 1e-18446744073709551616x)") + "]")},
        {"a long fraction beyond a double", descriptionWith("[" + blockWith(R"(, "zoom": 0.95000000000000000000e400)") + "]")},
        {"a number beyond a double", descriptionWith("[" + blockWith(R"(, "zoom": 1e400)") + "]")},
        {"an integer beyond a double", descriptionWith("[" + blockWith(", \"zoom\": 1" + std::string(310, '0')) + "]")},
        {"a setting at -0", R"({"recording_date": "2025-01-31T09:05:07Z", "name": "n", "scene_config": )"
                            R"({"corner_radius": -0, "elevation": -0.0, "scale": 1, "show_camera": false,)"
                            R"( "camera_position": "", "scenes": []}, "record_meta_data": {"screenSizeWidth": -0,)"
                            R"( "screenSizeHeight": 1, "scaleFactor": -0, "streamType": "screen"}})"},
        {"a number with a leading zero", descriptionWith("[" + blockWith(R"(, "zoom": 02)") + "]")},
        {"not a number", descriptionWith("[" + blockWith(R"(, "zoom": NaN)") + "]")},
        {"escapes in texts and keys",
         descriptionWith("[" + blockWith(R"(, "id": "A\u0042\n\"\\\/\ud83d\ude00", "sc\u0061le_point": [1, 2])") + "]",
                         R"("n\u0061me": "\u00e9", )")},
        {"a lone surrogate", descriptionWith("[" + blockWith(R"(, "note": "\ud800")") + "]")},
        {"a bad escape in an unknown member", descriptionWith("[" + blockWith(R"(, "note": "\x")") + "]")},
        {"a control character in a text", descriptionWith("[" + blockWith(", \"note\": \"a\tb\"") + "]")},
        {"text beyond ASCII", descriptionWith("[" + blockWith(", \"id\": \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"") + "]")},
        {"invalid UTF-8", descriptionWith("[" + blockWith(", \"id\": \"\xc3\x28\"") + "]")},
        {"an encoded surrogate", descriptionWith("[" + blockWith(", \"id\": \"\xed\xa0\x80\"") + "]")},
        {"an overlong encoding", descriptionWith("[" + blockWith(", \"id\": \"\xc0\xaf\"") + "]")},
        {"a fixed point of three", descriptionWith("[" + blockWith(R"(, "scale_point": [1, 2, 3])") + "]")},
        {"a fixed point, then none", descriptionWith("[" + blockWith(R"(, "scale_point": [1, 2], "scale_point": null)") + "]")},
        {"a fixed point of a text", descriptionWith("[" + blockWith(R"(, "scale_point": [1, "2"])") + "]")},
        {"a block that is no object", descriptionWith("[" + blockWith("") + ", [1, 2]]")},
        {"a block missing a key", descriptionWith(R"([{"start_time": 1, "end_time": 2, "zoom": 2, "type": "ZOOM",)"
                                                  R"( "id": "A", "is_disabled": false}])")},
        {"a null required key", descriptionWith("[" + blockWith(R"(, "id": null)") + "]")},
        {"scenes twice, the first unreadable", descriptionWith(R"([1], "scenes": [])")},
        {"scenes twice, the last unreadable", descriptionWith(R"([], "scenes": [1])")},
        {"scenes twice, the last no array", descriptionWith(R"([], "scenes": {})")},
        {"scene_config twice", descriptionWith("[]", R"("scene_config": {"scenes": [1]}, )")},
        {"scene_config last no object", descriptionWith("[]") + "}" /* not JSON */},
        {"scene_config not an object", R"({"recording_date": "2025-01-31T09:05:07Z", "name": "n", "scene_config": [1]})"},
        {"scenes not an array", descriptionWith("{}")},
        {"a bad block and a bad later setting", descriptionWith("[1]").replace(descriptionWith("[1]").rfind("true"), 4, "\"yes\"")},
        {"a byte-order mark", "\xEF\xBB\xBF" + descriptionWith("[]")},
        {"a byte-order mark cut", "\xEF\xBB" + descriptionWith("[]")},
        {"a NUL after the text", descriptionWith("[]") + std::string(1, '\0') + "anything"},
        {"a NUL within", descriptionWith("[" + std::string(1, '\0') + "]")},
        {"space of every kind", " \r\n\t" + descriptionWith("[\r\n\t" + blockWith("") + " \n, " + blockWith("") + "\t]") + "\n "},
        {"more after the text", descriptionWith("[]") + " {}"},
        {"a broken tail", descriptionWith("[]") + " x"},
        {"a broken value in an unknown member", descriptionWith("[]", R"("extra": [tru], )")},
        {"an atom run on", descriptionWith("[]", R"("extra": nulll, )")},
        {"cut short", descriptionWith("[]").substr(0, 120)},
        {"empty", ""},
        {"only space", "  \n"},
        {"not an object", "[1, 2]"},
        {"a scalar", "12"},
        {"a scalar and more", "12 13"},
        {"atoms and texts run on at the top level", "falsee"},
        {"a text run on at the top level", "\"a\"x"},
        {"null run on at the top level", "nullx"},
        {"a number run on at the top level", "12x"},
        {"a text at the top level", " \"a\" "},
        {"two values at the top level", "1, 2"},
        {"nesting at the bound", descriptionWith("[]", "\"deep\": " + deep511 + ", ")},
        {"nesting beyond the bound", descriptionWith("[]", "\"deep\": " + deep512 + ", ")},
        {"nesting beyond the bound in a block", descriptionWith("[" + blockWith(", \"deep\": " + deep512) + "]")},
    };
    // Every case must agree, whether both readers take it or both refuse it; the case's label is
    // printed on failure.
    for (const auto& c : cases)
        EXPECT_EQ(disagreement(c.text), "") << c.what;
    // The written seeds must also decode, so the mutation test starts from texts that the readers
    // accept.
    for (const auto& seed : writtenDescriptions()) {
        EXPECT_EQ(disagreement(seed), "");
        EXPECT_TRUE(ProjectInfo::decode(seed)) << seed;
    }
}

TEST(DescriptionText, RefusalsNameTheKeyAndTheReason)
{
    // Each expected phrase only has to appear somewhere in the refusal message. Block positions
    // count from zero, so the second block is block 1.
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {descriptionWith("[" + blockWith("") + "," + blockWith(R"(, "zoom": "2")") + "]"),
         R"("scenes": block 1: "zoom": expected number, found string)"},
        {descriptionWith("[" + blockWith(R"(, "scale_point": [1])") + "]"),
         R"("scenes": block 0: "scale_point": must hold two numbers, but holds 1)"},
        {descriptionWith(R"([{"start_time": 1}])"), R"("scenes": block 0: "end_time": required key is missing)"},
        {descriptionWith("[7]"), R"("scenes": block 0: expected an object, found number)"},
        {descriptionWith("null"), R"("scenes": required value is null)"},
        {descriptionWith("[]").replace(descriptionWith("[]").find("0.5"), 3, "true"),
         R"("elevation": expected a number, found boolean)"},
        {descriptionWith("[]") + " x", "The data is not valid JSON"},
        {descriptionWith("[]", "\"deep\": " + std::string(600, '[') + std::string(600, ']') + ", "),
         "nests deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        const auto info = ProjectInfo::decode(c.text);
        ASSERT_FALSE(info) << c.says;
        EXPECT_NE(info.error().message.find(c.says), std::string::npos) << info.error().message;
    }
}

TEST(DescriptionText, GivesWhatTheParserBeforeItGaveForMutatedDescriptions)
{
    // Both settings come from the environment. Without them, the run is 3000 texts from seed 76,
    // so a failure in the suite repeats on every run.
    const char* runsText = std::getenv("DADERUZ_DESCRIPTION_RUNS");
    const char* seedText = std::getenv("DADERUZ_DESCRIPTION_SEED");
    const long runs = runsText ? std::atol(runsText) : 3000;
    std::mt19937_64 random(seedText ? std::strtoull(seedText, nullptr, 10) : 76);
    const std::vector<std::string> seeds = writtenDescriptions();
    // Pieces that JSON treats apart, at the edges of what a reader takes.
    const std::vector<std::string> pieces = {
        "{", "}", "[", "]", ",", ":", "\"", "\\", " ", "\n", "\t", "0", "-", "+", ".", "e", "E", "1", "9",
        "-0", "1e400", "1e-400", "18446744073709551616", "-9223372036854775809", "2.5e-3", "null", "true",
        "false", "tru", "\"scenes\"", "\"scene_config\"", "\"zoom\"", "\"scale_point\"", "\"id\"", "\"zoom\": 3,",
        "\"scale_point\": [1, 2],", "\"scenes\": [],", "[1, 2]", "{}", "[]", "\\u0041", "\\ud800", "\\ud83d\\ude00",
        "\\x", "0.95000000000000000000", "184467440737095516160004", "\xc3\xa9", "\xff", "\xed\xa0\x80", "\xc0\xaf", "\xEF\xBB\xBF", std::string(1, '\0'), "\x01",
        std::string(520, '['), "\"a\": 1,",
    };
    // Counts every mutated text that the readers disagree on; only the first five are printed in
    // full, so a long run does not flood the output.
    long disagreements = 0;
    for (long run = 0; run < runs; ++run) {
        // Each run starts from a fresh copy of a seed, so mutations never build up across runs.
        std::string text = seeds[random() % seeds.size()];
        // Makes one to three changes. The loop stops early once the text is empty, because a slice
        // taken from an empty text would compute random() % 0.
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes && !text.empty(); ++c) {
            // at ranges over 0..size inclusive, so insertions and cuts can reach the end. A
            // replacement at size is skipped, and an erase there removes nothing.
            const std::size_t at = random() % (text.size() + 1);
            switch (random() % 5) {
            case 0: // a byte replaced
                if (at < text.size())
                    text[at] = pieces[random() % pieces.size()][0];
                break;
            case 1: // a few bytes taken out
                text.erase(at, 1 + random() % 8);
                break;
            case 2: // a piece put in
                text.insert(at, pieces[random() % pieces.size()]);
                break;
            // The slice starts at a random byte and substr shortens it at the text's end; it is
            // then inserted anywhere in the text, the end included.
            case 3: { // a slice repeated elsewhere
                const std::size_t from = random() % text.size();
                const std::string slice = text.substr(from, 1 + random() % 40);
                text.insert(random() % (text.size() + 1), slice);
                break;
            }
            default: // cut short
                // Cutting at the size leaves the text as it is.
                text.resize(at);
                break;
            }
        }
        if (const std::string differs = disagreement(text); !differs.empty()) {
            if (++disagreements <= 5)
                ADD_FAILURE() << differs << "\n" << text;
        }
    }
    // The count covers every disagreeing text, not only the five printed.
    EXPECT_EQ(disagreements, 0) << "of " << runs << " mutated descriptions";
}
