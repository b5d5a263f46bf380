// The account service's check of the stored login: answers whether the
// signed-in user kept by the user store has a token that the account service
// accepts.
//
// The verdict is false whenever no stored user with a non-empty token exists
// (without a user store attached, always), and true only after the account
// service accepted the token. Until the user-info request is built a stored
// token also gives false: a request not made counts as failed.
//
// Threads: the check runs on the service's own serial queue ("AuthService"),
// so two checks never overlap there; `done` is called on the main thread.
// `isValid`/`setValid` may be used from any thread; the verdict recorded last
// wins. setStoredUserReader() is thread-safe; the reader runs on the queue.
#pragma once

#include "base/DispatchQueue.h"
#include "project/StoredUserInfo.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace daderuz::account {

class AuthService {
public:
    using StoredUserReader = std::function<std::optional<project::StoredUserInfo>()>;

    static AuthService& shared();

    AuthService();
    ~AuthService();
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    // Where the stored user comes from (the user store).
    void setStoredUserReader(StoredUserReader reader);

    void validateToken(std::function<void(bool valid)> done);

    [[nodiscard]] bool isValid() const { return m_isValid.load(); }
    void setValid(bool valid) { m_isValid.store(valid); }

private:
    [[nodiscard]] bool check();

    std::atomic<bool> m_isValid{false};
    std::mutex m_readerMutex;
    StoredUserReader m_reader; // guarded by m_readerMutex
    base::DispatchQueue m_queue{"AuthService"};
};

} // namespace daderuz::account
