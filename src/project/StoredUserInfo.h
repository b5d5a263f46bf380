// The signed-in account as it is kept between launches (sealed in the
// settings under "user_info" by Store). The account services make, read
// and check it; the store keeps it whole.
//
// JSON form: an object whose keys are the field names, written in the order
// below. Reading needs all eleven keys with their JSON types (strings, and
// whole numbers for the numbers) and ignores other keys; a missing key or a
// wrong type throws base::json::DecodeError, which the store's reader turns
// into "nothing stored" (base::json::decodingError). Plain value; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace daderuz::project {

struct StoredUserInfo {
    std::string avatarUrl;
    int64_t createdAt = 0;
    int64_t expire = 0;
    std::string nickname;
    std::string token; // the access token: never logged
    std::string refreshToken;
    std::string mobile;
    int64_t uid = 0;
    int64_t uuid = 0;
    int64_t userType = 0;
    std::string weixinNickname;

    friend bool operator==(const StoredUserInfo&, const StoredUserInfo&) = default;
};

void to_json(nlohmann::ordered_json& j, const StoredUserInfo& info);
void from_json(const nlohmann::ordered_json& j, StoredUserInfo& info);

} // namespace daderuz::project
