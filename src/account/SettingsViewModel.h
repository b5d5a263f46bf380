// The account summary behind the settings window's profile page, and its
// sign-out.
//
// The summary (six texts) is filled from the signed-in user when the model
// is made, refreshed on "LoginSuccessNotification" (from any thread: the
// user is read there, the summary written on the main thread) and by
// makeUserSettingsInfo(), and emptied only by the two sign-outs. A refresh
// while nobody is signed in leaves it as it is.
//
// Both sign-outs ask UserManager::logout() (which removes the stored record
// through the user store's serial queue) and empty the summary; logout() then
// closes "settings" and "main" and opens the login window, logoutSilently()
// leaves every window as it is. Their `done` runs on the main thread once the
// removal of the record has reached the store, so a restart that waits for it
// never starts with the old record still stored.
//
// Main thread only, except updateUserInfo().
#pragma once

#include "account/UserInfo.h"

#include <QObject>
#include <QString>

#include <functional>

namespace daderuz::account {

class UserManager;
class UserStore;

struct UserSettingsInfo {
    QString avatar;
    QString name;
    QString phone;
    QString wechat;
    QString id;
    QString uuid;

    friend bool operator==(const UserSettingsInfo&, const UserSettingsInfo&) = default;

    [[nodiscard]] static UserSettingsInfo of(const UserInfo& user);
};

class SettingsViewModel : public QObject {
    Q_OBJECT
public:
    // Made on first use over the shared user manager and store; kept for the
    // life of the process.
    static SettingsViewModel& shared();

    SettingsViewModel(UserManager& users, UserStore& store, QObject* parent = nullptr);

    [[nodiscard]] const UserSettingsInfo& userInfo() const { return m_userInfo; }

    // Reads the signed-in user now; with one, publishes its summary in a
    // later turn of the main thread. Any thread.
    void updateUserInfo();
    // With a signed-in user, publishes its summary at once.
    void makeUserSettingsInfo();

    void logout(std::function<void()> done = {});
    void logoutSilently(std::function<void()> done = {});

signals:
    // Each time the summary is published (also with the same values).
    void userInfoChanged();

private:
    void signOut(std::function<void()> done);
    void setUserInfo(const UserSettingsInfo& info);

    UserManager& m_users;
    UserStore& m_store;
    UserSettingsInfo m_userInfo;
};

} // namespace daderuz::account
