/*
 * Turns a stored record into the in-memory user field by field, and formats a user as one escaped
 * line for logs.
 */
#include "account/UserInfo.h"

#include "account/AccountProtocol.h"
#include "base/ControlCharacters.h"

#include <fmt/format.h>

namespace daderuz::account {

UserInfo userInfo(const project::StoredUserInfo& s)
{
    UserInfo u;
    u.id = s.uid;
    u.name = s.nickname;
    u.avatar = s.avatarUrl;
    u.phone = s.mobile;
    u.wechat = s.weixinNickname;
    u.token = s.token;
    u.uuid = s.uuid;
    u.refreshToken = s.refreshToken;
    u.userType = s.userType;
    u.expireTime = s.expire;
    return u;
}

std::string describe(const UserInfo& u)
{
    // The whole line is escaped because the name, avatar and WeChat name come from the service;
    // doubled braces print literal braces.
    return base::escapeControlCharacters(fmt::format("{{id: {}, name: \"{}\", avatar: \"{}\", phone: {}, wechat: \"{}\", token: {}, uuid: {}, "
                       "refreshToken: {}, userType: {}, expireTime: {}}}",
                       u.id, u.name, u.avatar, redacted(u.phone), u.wechat, redacted(u.token), u.uuid,
                       redacted(u.refreshToken), u.userType, u.expireTime));
}

} // namespace daderuz::account
