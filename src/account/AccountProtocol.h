// What crosses the wire to the account service: the five paths, the two
// request bodies, the reply records with their strict decoding, the
// conversions into the stored record, and the redacted listings the logs use.
//
// Decoding follows the service's contract exactly: a required key must be
// present, not null and of its JSON type; an optional key may be absent or
// null (both read as absent) but fails when present with another type; keys
// a record does not list are ignored at any depth. Every integer is a signed
// 64-bit value read without a detour through double, so 2^53 + 1 keeps its
// value; a number with a fraction where an integer is expected fails.
// Errors name the key and never quote a value (a value may be a token).
//
// Listings for logs write every field that carries a secret or a phone
// number (tokens, refresh tokens, QR attempt tokens, mobile numbers) as
// "<n chars>", and the service's texts with their control characters
// escaped. A reply nesting deeper than json::kMaxDepth is refused before it
// is parsed, so no reader or listing recurses deeper.
//
// The same code serves the application (which encodes requests and decodes
// replies) and the local account service (which does the opposite).
//
// Stateless; thread-safe.
#pragma once

#include "project/StoredUserInfo.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace daderuz::account {

using Json = nlohmann::ordered_json;

inline constexpr const char* weixinQRCodePath = "/api/account/v1/weixin_show_mp_qrcode";
inline constexpr const char* weixinLoginStatusPath = "/api/account/v1/weixin_query_mp_stat";
inline constexpr const char* smsCodePath = "/api/account/v1/sms_code";
inline constexpr const char* smsLoginPath = "/api/account/v1/sms_login";
inline constexpr const char* userInfoPath = "/api/vm/v1/user_info";

// The value of "business" in every request that carries it.
inline constexpr int64_t kBusiness = 5;
// Replies longer than this are refused unread.
inline constexpr int64_t kMaxReplyBytes = 1024 * 1024;
// The copy of a reply that a log line shows is cut at this length.
inline constexpr size_t kMaxLoggedReplyBytes = 4096;

// A decoded value or the reason it could not be decoded.
template <class T>
using Decoded = std::expected<T, std::string>;

// ---- requests ----

struct LoginStatusRequest { // LoginViewModel.LoginStatusRequest
    int64_t business = kBusiness;
    std::string token;
};

struct SmsLoginRequest { // PhoneLoginViewModel.LoginRequest
    int64_t business = kBusiness;
    std::string code;
    std::string phone;
};

[[nodiscard]] std::string encode(const LoginStatusRequest& request);
[[nodiscard]] std::string encode(const SmsLoginRequest& request);
[[nodiscard]] Decoded<LoginStatusRequest> decodeLoginStatusRequest(std::string_view body);
[[nodiscard]] Decoded<SmsLoginRequest> decodeSmsLoginRequest(std::string_view body);

// ---- replies ----

struct WeixinData {
    std::string ticket;
    int64_t expireSeconds = 0;
    std::string url; // what the QR image encodes
};

struct WeixinQRData {
    std::string token; // the QR attempt's token
    std::string url;   // not used
    WeixinData weixinData;
};

struct WeixinQRResponse {
    int64_t code = 0;
    WeixinQRData data;
    std::optional<std::string> msg;
};

// The signed-in user of a QR or SMS login ("data"); every key required.
struct WeixinLoginStatusData {
    std::string avatarUrl;
    int64_t createdAt = 0;
    int64_t expire = 0;
    std::string mobile;
    std::string nickname;
    std::string refreshToken;
    std::string token;
    int64_t uid = 0;
    int64_t userType = 0;
    int64_t uuid = 0;
    std::string weixinNickname;
};

// The user-info form of the same eleven keys.
using UserData = WeixinLoginStatusData;

struct WeixinLoginStatusResponse {
    int64_t code = 0;
    std::optional<WeixinLoginStatusData> data;
    std::optional<std::string> msg;
};

struct SMSCodeResponse {
    int64_t code = 0;
    std::optional<std::string> msg;
};

struct SMSLoginResponse {
    int64_t code = 0;
    std::optional<std::string> msg;
    std::optional<WeixinLoginStatusData> data;
};

struct UserInfoResponse {
    int64_t code = 0;
    UserData data;
    std::optional<std::string> msg;
};

[[nodiscard]] Decoded<WeixinQRResponse> decodeWeixinQRResponse(std::string_view body);
[[nodiscard]] Decoded<WeixinLoginStatusResponse> decodeWeixinLoginStatusResponse(std::string_view body);
[[nodiscard]] Decoded<SMSCodeResponse> decodeSMSCodeResponse(std::string_view body);
[[nodiscard]] Decoded<SMSLoginResponse> decodeSMSLoginResponse(std::string_view body);
[[nodiscard]] Decoded<UserInfoResponse> decodeUserInfoResponse(std::string_view body);
// The "msg" text of any reply that is a JSON object holding one, also of a
// reply that does not decode as its exchange's record; none otherwise.
[[nodiscard]] std::optional<std::string> replyMessage(std::string_view body);

// Encoders of the replies, for the service side.
[[nodiscard]] Json toJson(const WeixinLoginStatusData& data);
[[nodiscard]] Json toJson(const WeixinQRResponse& reply);

// ---- conversions ----

// After a QR or SMS login: every field from the data, the token included.
[[nodiscard]] project::StoredUserInfo storedUserInfo(const WeixinLoginStatusData& data);
// After a user-info check: the token that was sent replaces the reply's.
[[nodiscard]] project::StoredUserInfo storedUserInfo(const UserData& data, const std::string& sentToken);

// ---- listings for logs ----

// "<n chars>", the stand-in of a secret.
[[nodiscard]] std::string redacted(std::string_view secret);
[[nodiscard]] std::string describe(const WeixinQRResponse& reply);
[[nodiscard]] std::string describe(const WeixinLoginStatusResponse& reply);
[[nodiscard]] std::string describe(const SMSLoginResponse& reply);
// A reply body as text for a log line: a JSON body with its secret fields
// redacted, cut at kMaxLoggedReplyBytes; anything else (not JSON, nested
// deeper than the parsers take) only by its length.
[[nodiscard]] std::string describeBody(std::string_view body);

// True when the text holds a control character (below 0x20, or 0x7F), which
// would change what an HTTP header says: such a token counts as not valid.
[[nodiscard]] bool hasControlCharacters(std::string_view text);

} // namespace daderuz::account
