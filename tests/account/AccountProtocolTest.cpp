// The account protocol's records: strict decoding, encoding, conversions and
// the redacted listings.
#include "account/AccountProtocol.h"
#include "account/LoginFailure.h"
#include "account/UserInfo.h"
#include "support/FakeAccountService.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace daderuz::account;
using daderuz::test::userData;

// Builds a valid QR reply and lets a case change it before it is serialised, so each case differs
// from the valid body by one edit.
std::string qrReply(const std::function<void(Json&)>& change = {})
{
    Json j = {{"code", 200},
              {"data",
               {{"token", "attempt-1"},
                {"url", "https://wrong.invalid/data-url"},
                {"weixin_data", {{"ticket", "t1"}, {"expire_seconds", 300}, {"url", "https://qr.invalid/1"}}}}},
              {"msg", "ok"}};
    if (change)
        change(j);
    return j.dump();
}

std::string userInfoReply(const std::function<void(Json&)>& change = {})
{
    // The values asserted later, such as the refresh token and the expiry, come from what userData
    // builds around the token given here.
    Json j = {{"code", 200}, {"data", userData("tok")}, {"msg", "ok"}};
    if (change)
        change(j);
    return j.dump();
}

// (A body over 1 MiB never reaches the decoder: the client refuses it, see
// TokenCheck.ARefusedOrUnreadableAnswerChangesNothing.)
TEST(AccountProtocol, DecodesEveryReplyOnlyWhenItsKeysAndTypesAreRight)
{
    struct Case {
        const char* name;
        std::string body;
        bool decodes;
    };
    // Required keys must be present, non-null and of their exact type. The optional "msg" may be
    // null or absent but not of another type. Unknown keys are ignored at any depth. Integers must
    // be whole and fit in int64.
    const Case userInfoCases[] = {
        {"complete", userInfoReply(), true},
        {"missing required key", userInfoReply([](Json& j) { j["data"].erase("weixin_nickname"); }), false},
        {"null required key", userInfoReply([](Json& j) { j["data"]["uid"] = nullptr; }), false},
        {"null optional msg", userInfoReply([](Json& j) { j["msg"] = nullptr; }), true},
        {"absent optional msg", userInfoReply([](Json& j) { j.erase("msg"); }), true},
        {"optional of wrong type", userInfoReply([](Json& j) { j["msg"] = 5; }), false},
        {"number sent as text", userInfoReply([](Json& j) { j["data"]["uid"] = "42"; }), false},
        {"object where text is due", userInfoReply([](Json& j) { j["data"]["nickname"] = Json::object(); }), false},
        {"extra keys at any depth", userInfoReply([](Json& j) {
             j["extra"] = 1;
             j["data"]["extra"] = {{"deep", true}};
         }),
         true},
        {"fraction in an integer", userInfoReply([](Json& j) { j["data"]["created_at"] = 1.5; }), false},
        {"integer beyond int64", userInfoReply([](Json& j) { j["data"]["uuid"] = 18446744073709551615u; }), false},
        {"code not a number", userInfoReply([](Json& j) { j["code"] = "200"; }), false},
        {"data null", userInfoReply([](Json& j) { j["data"] = nullptr; }), false},
        {"not JSON", "<html>oops</html>", false},
        {"empty body", "", false},
        {"JSON but not an object", "[1,2]", false},
    };
    for (const Case& c : userInfoCases)
        EXPECT_EQ(decodeUserInfoResponse(c.body).has_value(), c.decodes) << c.name;

    // 2^53 + 1 keeps its value (no detour through double).
    const auto big = decodeUserInfoResponse(userInfoReply());
    ASSERT_TRUE(big);
    // 2^53 + 1 has no double of its own (the nearest are 2^53 and 2^53 + 2), so passing it through
    // double would change it.
    EXPECT_EQ(big->data.expire, 9007199254740993);

    // A non-200 code still decodes: decoding checks the shape of the reply, not its status.
    const Case qrCases[] = {
        {"code 500 with complete data", qrReply([](Json& j) { j["code"] = 500; }), true},
        {"no weixin_data", qrReply([](Json& j) { j["data"].erase("weixin_data"); }), false},
        {"expire_seconds as text", qrReply([](Json& j) { j["data"]["weixin_data"]["expire_seconds"] = "300"; }), false},
        {"no data", qrReply([](Json& j) { j.erase("data"); }), false},
    };
    for (const Case& c : qrCases)
        EXPECT_EQ(decodeWeixinQRResponse(c.body).has_value(), c.decodes) << c.name;
    const auto qr = decodeWeixinQRResponse(qrReply());
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->data.weixinData.url, "https://qr.invalid/1");
    EXPECT_EQ(qr->data.weixinData.expireSeconds, 300);

    // Poll and SMS replies: data optional, but whole when present.
    const auto noData = decodeWeixinLoginStatusResponse(R"({"code":200})");
    ASSERT_TRUE(noData);
    // A reply without "data" decodes with an empty optional; a null "data" or "msg" is accepted
    // the same way.
    EXPECT_FALSE(noData->data);
    EXPECT_TRUE(decodeWeixinLoginStatusResponse(R"({"code":200,"data":null,"msg":null})"));
    Json partial = {{"code", 200}, {"data", userData("t")}};
    partial["data"].erase("weixin_nickname");
    // A "data" object missing one field fails both the poll decoder and the SMS login decoder.
    EXPECT_FALSE(decodeWeixinLoginStatusResponse(partial.dump()));
    EXPECT_FALSE(decodeSMSLoginResponse(partial.dump()));
    EXPECT_TRUE(decodeSMSCodeResponse(R"({"code":200})"));
    // "code" is required even where "data" is optional.
    EXPECT_FALSE(decodeSMSCodeResponse(R"({"msg":"no code"})"));
}

TEST(AccountProtocol, ErrorsNameTheKeyButNeverQuoteAValue)
{
    const auto bad = decodeUserInfoResponse(userInfoReply([](Json& j) { j["data"]["token"] = 12345678; }));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("\"token\""), std::string::npos) << bad.error();
    // The error must name the key but never repeat the value that was wrongly typed.
    EXPECT_EQ(bad.error().find("12345678"), std::string::npos) << bad.error();
}

TEST(AccountProtocol, RequestBodiesCarryBusinessAsTheNumberFive)
{
    const Json status = Json::parse(encode(LoginStatusRequest{kBusiness, "attempt"}));
    // "business" must be sent as an integer, not as the text "5".
    EXPECT_TRUE(status["business"].is_number_integer());
    EXPECT_EQ(status["business"], 5);
    EXPECT_EQ(status["token"], "attempt");
    const Json login = Json::parse(encode(SmsLoginRequest{kBusiness, "123456", "13800138000"}));
    EXPECT_EQ(login["business"], 5);
    EXPECT_EQ(login["code"], "123456");
    EXPECT_EQ(login["phone"], "13800138000");
}

TEST(AccountProtocol, RecordsMapFieldByFieldAndAUserInfoCheckKeepsTheSentToken)
{
    const auto reply = decodeUserInfoResponse(userInfoReply());
    ASSERT_TRUE(reply);
    const daderuz::project::StoredUserInfo fromLogin = storedUserInfo(reply->data);
    EXPECT_EQ(fromLogin.token, "tok");
    // Without a second argument the stored record keeps the reply's token; with one, the sent
    // token replaces it.
    const daderuz::project::StoredUserInfo fromCheck = storedUserInfo(reply->data, "sent");
    EXPECT_EQ(fromCheck.token, "sent");
    EXPECT_EQ(fromCheck.refreshToken, "refresh-tok");
    EXPECT_EQ(fromCheck.avatarUrl, "https://example.invalid/avatar.png");
    EXPECT_EQ(fromCheck.createdAt, 1706692507);
    EXPECT_EQ(fromCheck.mobile, "13800138000");
    EXPECT_EQ(fromCheck.nickname, "小明");
    EXPECT_EQ(fromCheck.uid, 42);
    EXPECT_EQ(fromCheck.uuid, 4200);
    EXPECT_EQ(fromCheck.userType, 1);
    EXPECT_EQ(fromCheck.weixinNickname, "wx-ming");

    const UserInfo user = userInfo(fromCheck);
    EXPECT_EQ(user.id, 42);
    EXPECT_EQ(user.name, "小明");
    EXPECT_EQ(user.avatar, "https://example.invalid/avatar.png");
    EXPECT_EQ(user.phone, "13800138000");
    EXPECT_EQ(user.wechat, "wx-ming");
    EXPECT_EQ(user.token, "sent");
    EXPECT_EQ(user.uuid, 4200);
    EXPECT_EQ(user.refreshToken, "refresh-tok");
    EXPECT_EQ(user.userType, 1);
    // The expiry keeps its exact int64 value through both conversions.
    EXPECT_EQ(user.expireTime, 9007199254740993);
}

TEST(AccountProtocol, ListingsRedactTokensAndPhoneNumbers)
{
    const auto qr = decodeWeixinQRResponse(qrReply());
    const auto login = decodeSMSLoginResponse(Json{{"code", 200}, {"data", userData("secret-token")}}.dump());
    ASSERT_TRUE(qr && login);
    const std::string listings[] = {
        describe(*qr),
        describe(*login),
        describe(userInfo(storedUserInfo(*login->data))),
        describeBody(qrReply()),
        describeBody(Json{{"code", 200}, {"data", userData("secret-token")}}.dump()),
        describeBody(encode(SmsLoginRequest{kBusiness, "654321", "13800138000"})),
    };
    for (const std::string& text : listings) {
        // The secrets checked are the QR attempt token, the login token, its refresh token, the
        // phone number and the SMS code.
        for (const char* secret : {"attempt-1", "secret-token", "refresh-secret-token", "13800138000", "654321"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    // A redacted token is listed by its length only: "secret-token" has 12 characters.
    EXPECT_NE(listings[2].find("token: <12 chars>"), std::string::npos) << listings[2];
    // "not json" is 8 bytes, and the listing reports only its size and that it is not JSON.
    EXPECT_EQ(describeBody("not json"), "<8 bytes, not JSON>");
}

// A hostile service: nesting beyond what the parsers take is refused before
// anything walks it, a long reply is logged cut, and the service's texts
// reach a listing with their control characters escaped.
TEST(AccountProtocol, HostileRepliesAreRefusedOrListedSafely)
{
    const auto nested = [](size_t levels) {
        // The outer object adds one level, so nested(511) is 512 deep, at the limit, while
        // nested(513) is 514 deep, past it.
        return R"({"code":200,"msg":"x","data":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    // Depths up to 100000 are refused before any walk, so even a very deep body costs no deep
    // recursion.
    for (const size_t levels : {513u, 30'000u, 100'000u}) {
        const std::string body = nested(levels);
        const std::string why = "The reply nests deeper than 512 levels";
        EXPECT_EQ(decodeWeixinQRResponse(body).error(), why) << levels;
        EXPECT_EQ(decodeWeixinLoginStatusResponse(body).error(), why) << levels;
        EXPECT_EQ(decodeUserInfoResponse(body).error(), why) << levels;
        EXPECT_EQ(describeBody(body), "<" + std::to_string(body.size()) + " bytes, nesting deeper than 512 levels>");
    }
    // Within the limit the reply is read (and refused for its types only).
    EXPECT_EQ(decodeWeixinQRResponse(nested(511)).error(), "\"data\": expected an object, found array");
    // A reply within the limit that needs no escaping is listed at its full length.
    EXPECT_EQ(describeBody(nested(511)).size(), nested(511).size());

    const std::string longMsg = Json{{"code", 400}, {"msg", std::string(200'000, 'm')}}.dump();
    const std::string cut = describeBody(longMsg);
    // The cut listing may exceed the cap by up to 40 bytes for the ellipsis and the stated total
    // size.
    EXPECT_LE(cut.size(), kMaxLoggedReplyBytes + 40);
    EXPECT_TRUE(cut.ends_with("… (" + std::to_string(longMsg.size()) + " bytes in all)")) << cut.substr(4000);

    // The text mixes printable words with control characters: single-byte ones and one two-byte
    // UTF-8 sequence.
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\r\n[INFO] forged \xc2\x9b";
    const auto status = decodeWeixinLoginStatusResponse(Json{{"code", 400}, {"msg", hostile}}.dump());
    const auto qr = decodeWeixinQRResponse(qrReply([&](Json& j) { j["data"]["weixin_data"]["url"] = hostile; }));
    ASSERT_TRUE(status && qr);
    for (const std::string& listing : {describe(*status), describe(*qr), describeBody(Json{{"msg", hostile}}.dump())}) {
        // No raw control byte from the checked set, nor the two-byte sequence, may survive in a
        // listing.
        EXPECT_EQ(listing.find_first_of("\x1b\x07\r\n\x7f"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("\xc2\x9b"), std::string::npos) << listing;
    }
    EXPECT_NE(describe(*status).find(R"(\x1b]0;owned\x07\x1b[2J\r\n[INFO] forged \u009b)"), std::string::npos)
        << describe(*status);
}

} // namespace

// What the login window may quote of a refusal: the "msg" of any reply that
// has one as text, on one line, without controls that act on the text
// (bidirectional overrides) and cut short.
TEST(LoginFailure, TheServicesWordsAreQuotedAsOneShortPlainLine)
{
    // The "msg" is read even from a reply that does not decode as a full record.
    EXPECT_EQ(replyMessage(R"({"code":503,"msg":"维护中"})"), "维护中") << "also of a reply that does not decode";
    // Empty, non-object, missing, non-text and null "msg" bodies all give no message.
    for (const char* none : {"", "[]", "not json", R"({"code":503})", R"({"msg":5})", R"({"msg":null})"})
        EXPECT_FALSE(replyMessage(none).has_value()) << none;

    using Kind = LoginFailure::Kind;
    // A run of line breaks and tabs collapses into one space. A bidirectional override and other
    // controls become spaces, while the printable text after them stays and markup stays as text.
    const struct {
        const char* msg;
        const char* quoted;
    } cases[] = {
        {"验证码错误", "验证码错误"},
        {"<b>bold</b>\r\n\tnext line", "<b>bold</b> next line"},
        {"evil\u202Etxt.exe", "evil txt.exe"},
        {"a\x07" "b\x1b[2Jc", "a b [2Jc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginFailure::refused(Kind::loginFailed, std::string(c.msg)).serviceReason, QString::fromUtf8(c.quoted))
            << c.msg;
    // With no message, the reason is empty.
    EXPECT_TRUE(LoginFailure::refused(Kind::loginFailed, std::nullopt).serviceReason.isEmpty());

    // A long text is cut, never inside a character outside the BMP.
    const std::string longText = std::string(LoginFailure::kMaxReasonCharacters - 2, 'x') + "😀😀😀";
    const QString cut = LoginFailure::refused(Kind::codeSendFailed, longText).serviceReason;
    EXPECT_EQ(cut.size(), LoginFailure::kMaxReasonCharacters - 1);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());

    // A non-JSON body marks the reply unreadable and gives no reason. A JSON body with a text
    // "msg" is quoted and not marked unreadable.
    const LoginFailure unreadable = LoginFailure::undecodable(Kind::qrCodeUnavailable, "<html>502</html>");
    EXPECT_TRUE(unreadable.replyUnreadable);
    EXPECT_TRUE(unreadable.serviceReason.isEmpty());
    const LoginFailure refused = LoginFailure::undecodable(Kind::qrCodeUnavailable, R"({"code":500,"msg":"忙"})");
    EXPECT_FALSE(refused.replyUnreadable);
    EXPECT_EQ(refused.serviceReason, QStringLiteral("忙"));
}
