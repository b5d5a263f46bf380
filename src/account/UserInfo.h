// The signed-in account in memory (UserManager::currentUser), made field by
// field from the stored record; the stored `createdAt` is not carried over.
//
// Plain value; thread-safe. The listing for logs redacts the token, the
// refresh token and the phone number.
#pragma once

#include "project/StoredUserInfo.h"

#include <QMetaType>

#include <cstdint>
#include <string>

namespace daderuz::account {

struct UserInfo {
    int64_t id = 0;
    std::string name;
    std::string avatar;
    std::string phone;
    std::string wechat;
    std::string token;
    int64_t uuid = 0;
    std::string refreshToken;
    int64_t userType = 0;
    int64_t expireTime = 0;

    friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

[[nodiscard]] UserInfo userInfo(const project::StoredUserInfo& stored);

// "{id: 7, name: "...", ..., token: <40 chars>, ...}".
[[nodiscard]] std::string describe(const UserInfo& user);

} // namespace daderuz::account

// Carried as the "userInfo" value of "LoginSuccessNotification".
Q_DECLARE_METATYPE(daderuz::project::StoredUserInfo)
