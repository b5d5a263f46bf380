// The one way to the sealed record of the signed-in user: every read and
// write of project::Store runs on one serial queue ("com.daderuz.userStore"),
// in call order, so a sign-out is never overtaken by an earlier sign-in nor
// removes a record stored after it. Answers come back on the main thread, in
// the order the calls were made.
//
// Beside the record the store keeps the base address of the account service
// that issued its token (the setting "user_info_service"); a token is only
// ever sent back to that address. Both are written and removed together.
//
// Thread-safe. The store's Secret Service calls may block, which is why they
// run on the queue and never on the main thread.
#pragma once

#include "base/DispatchQueue.h"
#include "base/UserDefaults.h"
#include "project/StoredUserInfo.h"

#include <QString>

#include <functional>
#include <optional>

namespace daderuz::project {
class Store;
}

namespace daderuz::account {

inline constexpr const char* kUserInfoServiceKey = "user_info_service";

class UserStore {
public:
    struct Entry {
        std::optional<project::StoredUserInfo> record;
        QString issuer; // the base address that issued the token; empty when unknown
    };

    // Over project::Store::shared() and the standard settings.
    static UserStore& shared();

    UserStore(project::Store& store, base::UserDefaults& defaults);
    ~UserStore();
    UserStore(const UserStore&) = delete;
    UserStore& operator=(const UserStore&) = delete;

    // `done` runs on the main thread.
    void read(std::function<void(Entry)> done);
    // Replaces (or, with none, removes) the record and its issuer; `done`,
    // when given, runs on the main thread with whether the write succeeded.
    void write(std::optional<project::StoredUserInfo> record, QString issuer,
               std::function<void(bool stored)> done = {});

    // Blocks until every call made so far has reached the store (quitting).
    void waitUntilWritten();

private:
    project::Store& m_store;
    base::UserDefaults& m_defaults;
    base::DispatchQueue m_queue{"com.daderuz.userStore"};
};

} // namespace daderuz::account
