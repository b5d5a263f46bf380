#include "account/AuthService.h"

#include "base/MainThread.h"

namespace daderuz::account {

AuthService& AuthService::shared()
{
    static AuthService instance;
    return instance;
}

AuthService::AuthService() = default;

AuthService::~AuthService() { m_queue.stop(); }

void AuthService::setStoredUserReader(StoredUserReader reader)
{
    std::lock_guard lock(m_readerMutex);
    m_reader = std::move(reader);
}

void AuthService::validateToken(std::function<void(bool valid)> done)
{
    const bool queued = m_queue.async([this, done] {
        const bool valid = check();
        if (done)
            base::runOnMain([done, valid] { done(valid); });
    });
    if (!queued && done)
        base::runOnMain([done] { done(false); });
}

bool AuthService::check()
{
    StoredUserReader reader;
    {
        std::lock_guard lock(m_readerMutex);
        reader = m_reader;
    }
    const std::optional<project::StoredUserInfo> user = reader ? reader() : std::nullopt;
    if (!user || user->token.empty())
        return false;
    // The user-info request that would confirm the token is not built yet;
    // without the service's answer the token is not valid.
    return false;
}

} // namespace daderuz::account
