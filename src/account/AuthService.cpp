/*
 * Checks the stored login against the account service: it reads the record and the address that
 * issued it from the store, refuses without sending anything what must not go out, sends the token
 * to the user-info endpoint, and on a decodable 200 reply rewrites the record and signs the user
 * in. Each step runs in the callback of the one before, so the store read, the request and the
 * store write happen in that order. Every path reports its verdict once.
 */
#include "account/AuthService.h"

#include "account/AccountClient.h"
#include "account/AccountProtocol.h"
#include "account/StandardOutput.h"
#include "account/UserManager.h"
#include "account/UserStore.h"
#include "base/Log.h"

namespace daderuz::account {

AuthService& AuthService::shared()
{
    // Allocated once and never deleted, so the reference stays usable until the process ends; the
    // static's initialisation runs once even with concurrent callers.
    static AuthService* service = new AuthService(UserStore::shared(), AccountClient::shared(), UserManager::shared());
    return *service;
}

AuthService::AuthService(UserStore& store, AccountClient& client, UserManager& users)
    : m_store(store), m_client(client), m_users(users)
{
}

void AuthService::validateToken(std::function<void(bool valid)> done)
{
    // Every path reports through this wrapper, so an empty `done` is simply skipped.
    const auto answer = [done](bool valid) {
        if (done)
            done(valid);
    };
    m_store.read([this, answer](UserStore::Entry entry) {
        if (!entry.record || entry.record->token.empty())
            return answer(false);
        // Copied out of the entry so the reply callback can store the token that was sent, not the
        // reply's own.
        const std::string token = entry.record->token;
        // A control character would change what the Authorization header says.
        if (hasControlCharacters(token)) {
            LOGW("The stored login token holds control characters; it is not sent");
            return answer(false);
        }
        const auto request = m_client.userInfoRequest(token);
        if (!request)
            return answer(false);
        if (request->baseAddress != entry.issuer) {
            // Never hand a token to another service than the one that issued it.
            LOGI("The stored login was issued by another account service than the one in use; it is not checked");
            return answer(false);
        }
        const QString issuer = request->baseAddress;
        m_client.send(*request, nullptr, [this, answer, token, issuer](const AccountReply& reply) {
            if (reply.transportError) {
                writeLine("Token validation failed: " + reply.transportError->toStdString());
                return answer(false);
            }
            // Any status other than 200 counts as a refusal and writes no line.
            if (reply.httpStatus != 200)
                return answer(false);
            const auto decoded = decodeUserInfoResponse(std::string_view(reply.body.constData(), reply.body.size()));
            if (!decoded) {
                writeLine("Token validation failed: " + decoded.error());
                return answer(false);
            }
            const project::StoredUserInfo record = storedUserInfo(decoded->data, token);
            // A failed write is logged by the store; the service accepted the token all the same.
            m_store.write(record, issuer, [this, answer, record](bool) {
                m_users.login(userInfo(record));
                answer(true);
            });
        });
    });
}

} // namespace daderuz::account
