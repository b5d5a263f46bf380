/*
 * Holds the signed-in user. At construction it reads the store; login() posts the new user to the
 * main thread; logout() clears the stored record through the store queue and only then the
 * in-memory state.
 */
#include "account/UserManager.h"

#include "account/UserStore.h"
#include "base/MainThread.h"

#include <QPointer>

namespace daderuz::account {

UserManager& UserManager::shared()
{
    static UserManager* manager = new UserManager(UserStore::shared());
    return *manager;
}

UserManager::UserManager(UserStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    QPointer<UserManager> self(this);
    m_store.read([self](UserStore::Entry entry) {
        // No stored record leaves the manager signed out; a manager destroyed before the store
        // answers is skipped.
        if (!self || !entry.record)
            return;
        self->setCurrentUser(userInfo(*entry.record));
        self->setIsLogin(true);
    });
}

UserManager::~UserManager() = default;

void UserManager::login(const UserInfo& user)
{
    QPointer<UserManager> self(this);
    base::runOnMain([self, user] {
        if (!self)
            return;
        self->setIsLogin(true);
        self->setCurrentUser(user);
    });
}

void UserManager::logout()
{
    QPointer<UserManager> self(this);
    // An empty issuer with no record makes the store remove its issuer key. The in-memory state is
    // cleared whatever the write reported.
    m_store.write(std::nullopt, {}, [self](bool) {
        if (!self)
            return;
        self->setIsLogin(false);
        self->setCurrentUser(std::nullopt);
    });
}

void UserManager::setCurrentUser(std::optional<UserInfo> user)
{
    if (user == m_currentUser)
        return;
    m_currentUser = std::move(user);
    emit currentUserChanged();
}

void UserManager::setIsLogin(bool value)
{
    if (value == m_isLogin)
        return;
    m_isLogin = value;
    emit isLoginChanged(value);
}

} // namespace daderuz::account
