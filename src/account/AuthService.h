// The check of the stored login: does the account service still accept the
// signed-in user's token?
//
// validateToken() reads the stored record (on the user store's queue). No
// record, an empty token, a token with control characters, or a token issued
// by another base address than the one "isDev" selects now: not valid, and
// no request is sent. Otherwise it sends the token to the user-info endpoint
// ("Authorization: Bearer <token>", 10 s). Valid only on HTTP status 200
// with a body that decodes (its "code" is not examined): then the record is
// rewritten from the reply with the token that was sent, and, once stored,
// the user is signed in through UserManager::login. Anything else leaves the
// stored record and the signed-in state untouched. A transport failure and an
// undecodable 200 body write "Token validation failed: " and the reason to
// standard output.
//
// The verdict reaches `done` on the main thread. Callers record it with
// setValid(); the verdict recorded last wins. Two checks may be in flight at
// once.
//
// validateToken() on the main thread; isValid/setValid from any thread.
#pragma once

#include <atomic>
#include <functional>

namespace daderuz::account {

class AccountClient;
class UserManager;
class UserStore;

class AuthService {
public:
    // Over the shared store, client and user manager.
    static AuthService& shared();

    AuthService(UserStore& store, AccountClient& client, UserManager& users);
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    void validateToken(std::function<void(bool valid)> done);

    [[nodiscard]] bool isValid() const { return m_isValid.load(); }
    void setValid(bool valid) { m_isValid.store(valid); }

private:
    UserStore& m_store;
    AccountClient& m_client;
    UserManager& m_users;
    std::atomic<bool> m_isValid{false};
};

} // namespace daderuz::account
