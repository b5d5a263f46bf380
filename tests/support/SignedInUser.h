// Signed in as the application finds a user at launch: the fake account
// service accepts the token, and the user's record is stored (sealed) as the
// sign-in stores it. The caller keeps the service and its address in the
// environment (DADERUZ_ACCOUNT_SERVICE_URL) for the test's length.
#pragma once

#include "account/AccountProtocol.h"
#include "account/UserStore.h"
#include "base/EventPump.h"
#include "support/FakeAccountService.h"

#include <optional>

namespace daderuz::test {

// True once the record is stored; main thread.
[[nodiscard]] inline bool storeSignedInUser(FakeAccountService& service)
{
    service.setAnswer(account::userInfoPath, HttpResponse::json(200, userReply("stored-token")));
    project::StoredUserInfo record;
    record.uid = 7;
    record.nickname = "Lin Yu";
    record.token = "stored-token";
    std::optional<bool> stored;
    account::UserStore::shared().write(record, service.origin(), [&](bool ok) { stored = ok; });
    return pumpUntil([&] { return stored.has_value(); }, 30000) && *stored;
}

} // namespace daderuz::test
