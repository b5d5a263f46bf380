/*
 * Converts RecordMetaData to and from its JSON object. Writing emits the four keys in a fixed
 * order, and reading requires all four.
 */
#include "project/RecordMetaData.h"

#include "base/Json.h"

namespace daderuz::project {

namespace json = base::json;

void to_json(nlohmann::ordered_json& j, const RecordMetaData& m)
{
    // Replacing j with a fresh object drops any keys it held before, so the result holds exactly
    // these four keys in this order.
    j = nlohmann::ordered_json::object();
    j["screenSizeWidth"] = m.screenSize.width;
    j["screenSizeHeight"] = m.screenSize.height;
    j["scaleFactor"] = m.scaleFactor;
    j["streamType"] = m.streamType;
}

void from_json(const nlohmann::ordered_json& j, RecordMetaData& m)
{
    // The values are decoded into a local copy and assigned only after all four have been read, so
    // a throw part way through leaves m unchanged.
    RecordMetaData r;
    r.screenSize.width = json::requireNumber(j, "screenSizeWidth");
    r.screenSize.height = json::requireNumber(j, "screenSizeHeight");
    r.scaleFactor = json::requireInteger(j, "scaleFactor");
    r.streamType = json::requireMember(j, "streamType").get<StreamType>();
    m = r;
}

} // namespace daderuz::project
