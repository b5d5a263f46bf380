// The one holder of the signed-in account: publishes `currentUser` and
// `isLogin` for the views (user menu, main window, settings), restores the
// account from the sealed store at start, takes the record of a login or a
// token check, and forgets it at sign-out.
//
// It makes no request and checks no token: the login view models and the
// token check store the record themselves and then call login().
//
// Order of changes: the restore sets currentUser, then isLogin; login() and
// logout() set isLogin, then currentUser. Every change happens on the main
// thread in a later turn of the event loop than the call that asked for it,
// so code reading the properties right after creating the manager or calling
// login() still sees the old values. Each change is announced by its signal
// (currentUserChanged, isLoginChanged), emitted only when the value changed.
//
// logout() removes the stored record through the user store's serial queue:
// a login stored after the sign-out keeps its record.
//
// login() and logout() may be called from any thread; everything else is
// main-thread only.
#pragma once

#include "account/UserInfo.h"

#include <QObject>

#include <optional>

namespace daderuz::account {

class UserStore;

class UserManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLogin READ isLogin NOTIFY isLoginChanged)
public:
    // Created on first use over the shared user store; kept for the process.
    static UserManager& shared();

    // Starts the restore from `store` at once.
    explicit UserManager(UserStore& store, QObject* parent = nullptr);
    ~UserManager() override;

    [[nodiscard]] const std::optional<UserInfo>& currentUser() const { return m_currentUser; }
    [[nodiscard]] bool isLogin() const { return m_isLogin; }

    void login(const UserInfo& user);
    void logout();

signals:
    void currentUserChanged();
    void isLoginChanged(bool isLogin);

private:
    void setCurrentUser(std::optional<UserInfo> user);
    void setIsLogin(bool value);

    UserStore& m_store;
    std::optional<UserInfo> m_currentUser;
    bool m_isLogin = false;
};

} // namespace daderuz::account
