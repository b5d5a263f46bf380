/*
 * Converts the signed-in user's record to and from JSON: to_json writes the eleven fields under
 * their own names, and from_json requires each of them with its JSON type.
 */
#include "project/StoredUserInfo.h"

#include "base/Json.h"

namespace daderuz::project {

namespace json = base::json;

void to_json(json::Json& j, const StoredUserInfo& info)
{
    // Starting from an empty object replaces whatever j held, so none of its earlier keys survive.
    j = json::Json::object();
    j["avatarUrl"] = info.avatarUrl;
    j["createdAt"] = info.createdAt;
    j["expire"] = info.expire;
    j["nickname"] = info.nickname;
    j["token"] = info.token;
    j["refreshToken"] = info.refreshToken;
    j["mobile"] = info.mobile;
    j["uid"] = info.uid;
    j["uuid"] = info.uuid;
    j["userType"] = info.userType;
    j["weixinNickname"] = info.weixinNickname;
}

void from_json(const json::Json& j, StoredUserInfo& info)
{
    // Decoding into a local copy means a missing key or a wrong type throws before `info` changes,
    // which leaves the caller's record as it was.
    StoredUserInfo out;
    out.avatarUrl = json::requireString(j, "avatarUrl");
    out.createdAt = json::requireInteger(j, "createdAt");
    out.expire = json::requireInteger(j, "expire");
    out.nickname = json::requireString(j, "nickname");
    out.token = json::requireString(j, "token");
    out.refreshToken = json::requireString(j, "refreshToken");
    out.mobile = json::requireString(j, "mobile");
    out.uid = json::requireInteger(j, "uid");
    out.uuid = json::requireInteger(j, "uuid");
    out.userType = json::requireInteger(j, "userType");
    out.weixinNickname = json::requireString(j, "weixinNickname");
    info = std::move(out);
}

} // namespace daderuz::project
