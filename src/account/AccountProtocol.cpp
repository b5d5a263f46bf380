/*
 * Encodes the two JSON request bodies and decodes requests and replies into typed structs. Every
 * decoder goes through decodeBody, which rejects empty, overly nested, non-JSON and non-object
 * bodies before a reader lambda pulls out the members; any thrown failure becomes the error text
 * of the Decoded result. Readers use json::require* for members that must exist and
 * optionalText/optionalObject for those that may be absent; readUser is shared by the
 * login-status, SMS-login and user-info replies. The describe functions and describeBody render
 * values for logs, with tokens, phone numbers and codes replaced by their length and control
 * characters escaped.
 */
#include "account/AccountProtocol.h"

#include "base/ControlCharacters.h"
#include "base/Json.h"

#include <fmt/format.h>

namespace daderuz::account {

namespace json = base::json;

namespace {

// Runs a decoder over a body, turning every failure into its reason.
template <class T, class F>
Decoded<T> decodeBody(std::string_view body, F read)
{
    // An empty body gets its own message rather than a parse error.
    if (body.empty())
        return std::unexpected(std::string("The reply is empty"));
    // The readers and the listings recurse: a reply nested deeper than any
    // document of ours is refused before it is parsed.
    if (json::nestingDepth(body) > json::kMaxDepth)
        return std::unexpected(fmt::format("The reply nests deeper than {} levels", json::kMaxDepth));
    // With exceptions disabled, nlohmann's parser returns a discarded value on invalid input
    // instead of throwing.
    const Json doc = Json::parse(body, nullptr, false);
    if (doc.is_discarded())
        return std::unexpected(std::string("The reply is not valid JSON"));
    if (!doc.is_object())
        return std::unexpected(fmt::format("The reply is not a JSON object but {}", doc.type_name()));
    // A DecodeError keeps its message, which names the member; any other exception, such as a type
    // error from the library, gets a generic reason.
    try {
        return read(doc);
    } catch (const json::DecodeError& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const std::exception&) {
        return std::unexpected(std::string("The reply cannot be decoded"));
    }
}

std::optional<std::string> optionalText(const Json& o, std::string_view key)
{
    // An absent member gives no text; a present one must pass json::asString, and if it fails, the
    // failure propagates to decodeBody.
    const Json* v = json::optionalMember(o, key);
    if (!v)
        return std::nullopt;
    return json::asString(*v, key);
}

// A nested record: present as an object.
const Json& requireObject(const Json& o, std::string_view key)
{
    const Json& v = json::requireMember(o, key);
    if (!v.is_object())
        throw json::DecodeError(fmt::format("\"{}\": expected an object, found {}", key, v.type_name()));
    return v;
}

const Json* optionalObject(const Json& o, std::string_view key)
{
    // Null when the member is absent; a member that exists but is not an object throws, so a wrong
    // type is reported rather than treated as missing.
    const Json* v = json::optionalMember(o, key);
    if (v && !v->is_object())
        throw json::DecodeError(fmt::format("\"{}\": expected an object, found {}", key, v->type_name()));
    return v;
}

WeixinLoginStatusData readUser(const Json& o)
{
    // All eleven members are required, so a single missing or mistyped member fails the whole
    // reply.
    WeixinLoginStatusData d;
    d.avatarUrl = json::requireString(o, "avatar_url");
    d.createdAt = json::requireInteger(o, "created_at");
    d.expire = json::requireInteger(o, "expire");
    d.mobile = json::requireString(o, "mobile");
    d.nickname = json::requireString(o, "nickname");
    d.refreshToken = json::requireString(o, "refresh_token");
    d.token = json::requireString(o, "token");
    d.uid = json::requireInteger(o, "uid");
    d.userType = json::requireInteger(o, "user_type");
    d.uuid = json::requireInteger(o, "uuid");
    d.weixinNickname = json::requireString(o, "weixin_nickname");
    return d;
}

std::string msgText(const std::optional<std::string>& msg)
{
    // A present message is shown in quotes, an absent one as the word none.
    return msg ? fmt::format("\"{}\"", *msg) : std::string("none");
}

std::string describeUser(const std::optional<WeixinLoginStatusData>& d)
{
    if (!d)
        return "none";
    // Doubled braces print as literal braces; mobile, refresh_token and token appear only as their
    // length.
    return fmt::format("{{avatar_url: \"{}\", created_at: {}, expire: {}, mobile: {}, nickname: \"{}\", "
                       "refresh_token: {}, token: {}, uid: {}, user_type: {}, uuid: {}, weixin_nickname: \"{}\"}}",
                       d->avatarUrl, d->createdAt, d->expire, redacted(d->mobile), d->nickname,
                       redacted(d->refreshToken), redacted(d->token), d->uid, d->userType, d->uuid,
                       d->weixinNickname);
}

bool isSecretKey(std::string_view key)
{
    // Both spellings of the refresh token are covered.
    return key == "token" || key == "refresh_token" || key == "refreshToken" || key == "mobile" || key == "phone" ||
           key == "code";
}

// A copy of the document with the secret members replaced by their length.
// Recurses once per level: only for documents within json::kMaxDepth.
Json redactedCopy(const Json& doc)
{
    if (doc.is_object()) {
        Json out = Json::object();
        for (const auto& [key, value] : doc.items()) {
            // Only string values are redacted: a reply's integer "code", e.g. 0, is copied as it
            // is, while a string "code" holding an SMS code becomes "<6 chars>".
            if (isSecretKey(key) && value.is_string())
                out[key] = redacted(value.get<std::string>());
            else
                out[key] = redactedCopy(value);
        }
        return out;
    }
    if (doc.is_array()) {
        Json out = Json::array();
        for (const Json& v : doc)
            out.push_back(redactedCopy(v));
        return out;
    }
    return doc;
}

} // namespace

// ---- requests ----

std::string encode(const LoginStatusRequest& request)
{
    Json j = Json::object();
    j["business"] = request.business;
    j["token"] = request.token;
    return j.dump();
}

std::string encode(const SmsLoginRequest& request)
{
    Json j = Json::object();
    j["business"] = request.business;
    j["code"] = request.code;
    j["phone"] = request.phone;
    return j.dump();
}

Decoded<LoginStatusRequest> decodeLoginStatusRequest(std::string_view body)
{
    return decodeBody<LoginStatusRequest>(body, [](const Json& o) {
        // Decoding mirrors encode(): the same keys are read, and all of them are required.
        return LoginStatusRequest{json::requireInteger(o, "business"), json::requireString(o, "token")};
    });
}

Decoded<SmsLoginRequest> decodeSmsLoginRequest(std::string_view body)
{
    return decodeBody<SmsLoginRequest>(body, [](const Json& o) {
        return SmsLoginRequest{json::requireInteger(o, "business"), json::requireString(o, "code"),
                               json::requireString(o, "phone")};
    });
}

// ---- replies ----

Decoded<WeixinQRResponse> decodeWeixinQRResponse(std::string_view body)
{
    return decodeBody<WeixinQRResponse>(body, [](const Json& o) {
        WeixinQRResponse r;
        r.code = json::requireInteger(o, "code");
        // "data" and its "weixin_data" are both required objects; only "msg" may be absent.
        const Json& data = requireObject(o, "data");
        r.data.token = json::requireString(data, "token");
        r.data.url = json::requireString(data, "url");
        const Json& wx = requireObject(data, "weixin_data");
        r.data.weixinData.ticket = json::requireString(wx, "ticket");
        r.data.weixinData.expireSeconds = json::requireInteger(wx, "expire_seconds");
        r.data.weixinData.url = json::requireString(wx, "url");
        r.msg = optionalText(o, "msg");
        return r;
    });
}

std::optional<std::string> replyMessage(std::string_view body)
{
    // Any decoding failure, like an absent "msg", yields nullopt, so the caller cannot tell the
    // two apart.
    const auto msg =
        decodeBody<std::optional<std::string>>(body, [](const Json& o) { return optionalText(o, "msg"); });
    return msg ? *msg : std::nullopt;
}

Decoded<WeixinLoginStatusResponse> decodeWeixinLoginStatusResponse(std::string_view body)
{
    return decodeBody<WeixinLoginStatusResponse>(body, [](const Json& o) {
        WeixinLoginStatusResponse r;
        r.code = json::requireInteger(o, "code");
        // A reply without "data" still decodes, with r.data left empty; a "data" that is present
        // must be a complete user record.
        if (const Json* data = optionalObject(o, "data"))
            r.data = readUser(*data);
        r.msg = optionalText(o, "msg");
        return r;
    });
}

Decoded<SMSCodeResponse> decodeSMSCodeResponse(std::string_view body)
{
    return decodeBody<SMSCodeResponse>(body, [](const Json& o) {
        return SMSCodeResponse{json::requireInteger(o, "code"), optionalText(o, "msg")};
    });
}

Decoded<SMSLoginResponse> decodeSMSLoginResponse(std::string_view body)
{
    return decodeBody<SMSLoginResponse>(body, [](const Json& o) {
        SMSLoginResponse r;
        r.code = json::requireInteger(o, "code");
        r.msg = optionalText(o, "msg");
        if (const Json* data = optionalObject(o, "data"))
            r.data = readUser(*data);
        return r;
    });
}

Decoded<UserInfoResponse> decodeUserInfoResponse(std::string_view body)
{
    return decodeBody<UserInfoResponse>(body, [](const Json& o) {
        UserInfoResponse r;
        r.code = json::requireInteger(o, "code");
        // The user-info reply, unlike the two login replies, fails without a "data" object.
        r.data = readUser(requireObject(o, "data"));
        r.msg = optionalText(o, "msg");
        return r;
    });
}

Json toJson(const WeixinLoginStatusData& d)
{
    // It writes the same eleven keys that readUser reads.
    Json j = Json::object();
    j["avatar_url"] = d.avatarUrl;
    j["created_at"] = d.createdAt;
    j["expire"] = d.expire;
    j["mobile"] = d.mobile;
    j["nickname"] = d.nickname;
    j["refresh_token"] = d.refreshToken;
    j["token"] = d.token;
    j["uid"] = d.uid;
    j["user_type"] = d.userType;
    j["uuid"] = d.uuid;
    j["weixin_nickname"] = d.weixinNickname;
    return j;
}

Json toJson(const WeixinQRResponse& reply)
{
    Json j = Json::object();
    j["code"] = reply.code;
    // The nested brace lists build JSON objects, giving the same shape that decodeWeixinQRResponse
    // requires.
    j["data"] = {{"token", reply.data.token},
                 {"url", reply.data.url},
                 {"weixin_data",
                  {{"ticket", reply.data.weixinData.ticket},
                   {"expire_seconds", reply.data.weixinData.expireSeconds},
                   {"url", reply.data.weixinData.url}}}};
    // "msg" is written only when it is present, matching optionalText on the decoding side.
    if (reply.msg)
        j["msg"] = *reply.msg;
    return j;
}

// ---- conversions ----

project::StoredUserInfo storedUserInfo(const WeixinLoginStatusData& d)
{
    project::StoredUserInfo s;
    s.avatarUrl = d.avatarUrl;
    s.createdAt = d.createdAt;
    s.expire = d.expire;
    s.nickname = d.nickname;
    s.token = d.token;
    s.refreshToken = d.refreshToken;
    s.mobile = d.mobile;
    s.uid = d.uid;
    s.uuid = d.uuid;
    s.userType = d.userType;
    s.weixinNickname = d.weixinNickname;
    return s;
}

project::StoredUserInfo storedUserInfo(const UserData& data, const std::string& sentToken)
{
    // The token that was sent replaces the one in the record.
    project::StoredUserInfo s = storedUserInfo(data);
    s.token = sentToken;
    return s;
}

// ---- listings ----

std::string redacted(std::string_view secret) { return fmt::format("<{} chars>", secret.size()); }

std::string describe(const WeixinQRResponse& r)
{
    // Only the token is redacted; the ticket and both URLs are printed in full.
    return base::escapeControlCharacters(fmt::format("{{code: {}, data: {{token: {}, url: \"{}\", weixin_data: {{ticket: \"{}\", expire_seconds: {}, "
                       "url: \"{}\"}}}}, msg: {}}}",
                       r.code, redacted(r.data.token), r.data.url, r.data.weixinData.ticket,
                       r.data.weixinData.expireSeconds, r.data.weixinData.url, msgText(r.msg)));
}

std::string describe(const WeixinLoginStatusResponse& r)
{
    return base::escapeControlCharacters(
        fmt::format("{{code: {}, data: {}, msg: {}}}", r.code, describeUser(r.data), msgText(r.msg)));
}

std::string describe(const SMSLoginResponse& r)
{
    return base::escapeControlCharacters(
        fmt::format("{{code: {}, msg: {}, data: {}}}", r.code, msgText(r.msg), describeUser(r.data)));
}

std::string describeBody(std::string_view body)
{
    // The depth is checked before parsing because redactedCopy recurses once per level.
    if (json::nestingDepth(body) > json::kMaxDepth)
        return fmt::format("<{} bytes, nesting deeper than {} levels>", body.size(), json::kMaxDepth);
    const Json doc = Json::parse(body, nullptr, false);
    if (doc.is_discarded())
        return fmt::format("<{} bytes, not JSON>", body.size());
    std::string text = redactedCopy(doc).dump();
    if (text.size() > kMaxLoggedReplyBytes) {
        size_t cut = kMaxLoggedReplyBytes;
        // If the cut falls on a UTF-8 continuation byte (10xxxxxx), it moves back to that
        // character's lead byte, e.g. one byte back for the second byte of a two-byte character,
        // so the whole character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        text = fmt::format("{}… ({} bytes in all)", std::string_view(text).substr(0, cut), text.size());
    }
    return base::escapeControlCharacters(text);
}

bool hasControlCharacters(std::string_view text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Only C0 controls and DEL count; bytes from 0x80 upward pass, so UTF-8 text is accepted.
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

} // namespace daderuz::account
