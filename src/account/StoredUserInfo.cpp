/*
 * Converts a stored user record to and from JSON. Writing emits eleven keys in a fixed order.
 * Reading demands each key with an exact type and throws nlohmann exceptions otherwise.
 */
#include "account/StoredUserInfo.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace daderuz::account {

namespace {

using Json = nlohmann::ordered_json;

// Mirrors nlohmann's own missing-key error (out_of_range 403) but with a message naming the key.
const Json& required(const Json& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end())
        throw Json::out_of_range::create(403, fmt::format("key \"{}\" not found", key), &j);
    return *it;
}

std::string text(const Json& j, const char* key)
{
    const Json& value = required(j, key);
    if (!value.is_string())
        throw Json::type_error::create(302, fmt::format("\"{}\" must be a string, but is {}", key, value.type_name()),
                                       &value);
    return value.get<std::string>();
}

int64_t integer(const Json& j, const char* key)
{
    const Json& value = required(j, key);
    // Floating values fail here even when whole, such as 3.0, because only integer-typed JSON
    // numbers pass.
    if (!value.is_number_integer())
        throw Json::type_error::create(
            302, fmt::format("\"{}\" must be a whole number, but is {}", key, value.dump()), &value);
    // Worked: 9223372036854775808 parses as unsigned and exceeds INT64_MAX, so it throws 406
    // instead of wrapping to a negative value.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        throw Json::out_of_range::create(406, fmt::format("\"{}\" is too large", key), &value);
    return value.get<int64_t>();
}

} // namespace

void to_json(Json& j, const StoredUserInfo& info)
{
    // Resets `j` so keys from a previous value cannot survive; ordered_json keeps the insertion
    // order below.
    j = Json::object();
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

void from_json(const Json& j, StoredUserInfo& info)
{
    if (!j.is_object())
        throw Json::type_error::create(302, fmt::format("a stored user must be an object, but is {}", j.type_name()),
                                       &j);
    // Fills a local copy and moves it only at the end, so a throw on any key leaves `info` as it
    // was.
    StoredUserInfo out;
    out.avatarUrl = text(j, "avatarUrl");
    out.createdAt = integer(j, "createdAt");
    out.expire = integer(j, "expire");
    out.nickname = text(j, "nickname");
    out.token = text(j, "token");
    out.refreshToken = text(j, "refreshToken");
    out.mobile = text(j, "mobile");
    out.uid = integer(j, "uid");
    out.uuid = integer(j, "uuid");
    out.userType = integer(j, "userType");
    out.weixinNickname = text(j, "weixinNickname");
    info = std::move(out);
}

} // namespace daderuz::account
