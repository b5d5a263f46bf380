// The stored record of the signed-in user: its JSON form and strict reading.
#include "project/StoredUserInfo.h"

#include "base/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using daderuz::project::StoredUserInfo;
using Json = nlohmann::ordered_json;

namespace {

StoredUserInfo sampleUser()
{
    StoredUserInfo u;
    u.avatarUrl = "https://example.invalid/a.png";
    u.createdAt = 1706692507;
    u.expire = 9007199254740993; // beyond a double's exact range
    u.nickname = "小明";
    u.token = "tok";
    u.refreshToken = "ref";
    u.mobile = "13800000000";
    u.uid = 42;
    u.uuid = 4200;
    u.userType = 1;
    u.weixinNickname = "wx";
    return u;
}

} // namespace

TEST(StoredUserInfo, CodesAllElevenFieldsUnderTheirNamesInOrder)
{
    // ordered_json keeps insertion order, so the dump checks the key order too. The exact expire
    // digits show it is written as an integer, not a double.
    const Json j = sampleUser();
    EXPECT_EQ(j.dump(),
              R"({"avatarUrl":"https://example.invalid/a.png","createdAt":1706692507,"expire":9007199254740993,)"
              R"("nickname":"小明","token":"tok","refreshToken":"ref","mobile":"13800000000","uid":42,"uuid":4200,)"
              R"("userType":1,"weixinNickname":"wx"})");
    // Reading the dump back gives a record equal to the sample.
    EXPECT_EQ(Json::parse(j.dump()).get<StoredUserInfo>(), sampleUser());
}

TEST(StoredUserInfo, ARecordLackingAKeyOrWithAWrongTypeDoesNotDecode)
{
    const Json good = sampleUser();
    Json extra = good;
    extra["unknown"] = 1;
    // Unknown keys are ignored when reading.
    EXPECT_EQ(extra.get<StoredUserInfo>(), sampleUser());

    struct Case {
        const char* key;
        Json value; // null: the key is removed
    };
    const Case cases[] = {
        {"token", nullptr},        {"weixinNickname", nullptr}, {"uid", "42"},    {"createdAt", 1.5},
        {"nickname", 7},           {"userType", true},          {"expire", 18446744073709551615u},
    };
    for (const Case& c : cases) {
        Json bad = good;
        if (c.value.is_null())
            bad.erase(c.key);
        else
            bad[c.key] = c.value;
        EXPECT_THROW((void)bad.get<StoredUserInfo>(), daderuz::base::json::DecodeError) << c.key;
    }
    // A JSON array instead of an object also fails to decode.
    EXPECT_THROW((void)Json::array().get<StoredUserInfo>(), daderuz::base::json::DecodeError);
    // A whole number written with a fraction is still whole.
    Json wholeFloat = good;
    wholeFloat["createdAt"] = 2.0;
    // 2.0 decodes to 2, whereas 1.5 threw above.
    EXPECT_EQ(wholeFloat.get<StoredUserInfo>().createdAt, 2);
}

