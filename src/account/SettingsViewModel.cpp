/*
 * Keeps a six-text summary of the signed-in user for the settings page. The summary is refreshed
 * from UserManager on a login notification and emptied on sign-out. Sign-out runs its completion
 * through the user store's queue, so it waits for the queued removal.
 */
#include "account/SettingsViewModel.h"

#include "account/LoginNavigation.h"
#include "account/UserManager.h"
#include "account/UserStore.h"
#include "base/MainThread.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"

#include <QPointer>

namespace daderuz::account {

UserSettingsInfo UserSettingsInfo::of(const UserInfo& user)
{
    // id and uuid become decimal text; the four strings are taken as UTF-8.
    return {
        QString::fromStdString(user.avatar), QString::fromStdString(user.name),  QString::fromStdString(user.phone),
        QString::fromStdString(user.wechat), QString::number(user.id),           QString::number(user.uuid),
    };
}

SettingsViewModel& SettingsViewModel::shared()
{
    // Never deleted, so it outlives other statics at process exit.
    static auto* model = new SettingsViewModel(UserManager::shared(), UserStore::shared());
    return *model;
}

SettingsViewModel::SettingsViewModel(UserManager& users, UserStore& store, QObject* parent)
    : QObject(parent), m_users(users), m_store(store)
{
    // The manager's restore finishes in a later turn, so right at start-up this can find nobody
    // and leave the summary empty until a refresh.
    if (const auto& user = m_users.currentUser())
        m_userInfo = UserSettingsInfo::of(*user);
    base::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(base::notifications::kLoginSuccessNotification),
        base::NotificationCenter::Delivery::PostingThread, [this](const base::Notification&) { updateUserInfo(); });
}

void SettingsViewModel::updateUserInfo()
{
    // The user manager publishes on the main thread; reading it from another
    // thread must not race with that, so the read hops there too.
    std::optional<UserInfo> user;
    // The lambda captures by reference, which holds only because this call waits for it to finish.
    base::runOnMainAndWait([&] { user = m_users.currentUser(); });
    if (!user)
        return;
    QPointer<SettingsViewModel> self(this);
    // The summary is built on the calling thread; only the assignment and signal run on the main
    // thread, guarded in case the model is gone.
    base::runOnMain([self, info = UserSettingsInfo::of(*user)] {
        if (self)
            self->setUserInfo(info);
    });
}

void SettingsViewModel::makeUserSettingsInfo()
{
    if (const auto& user = m_users.currentUser())
        setUserInfo(UserSettingsInfo::of(*user));
}

void SettingsViewModel::logout(std::function<void()> done)
{
    signOut(std::move(done));
    // Two separate main-thread tasks, queued in this order: signedOut() runs before showLogin(),
    // and each looks up the installed navigation again.
    base::runOnMain([] {
        if (const auto navigation = AccountNavigation::installed())
            navigation->signedOut();
    });
    base::runOnMain([] {
        if (const auto navigation = AccountNavigation::installed())
            navigation->showLogin();
    });
}

void SettingsViewModel::logoutSilently(std::function<void()> done) { signOut(std::move(done)); }

void SettingsViewModel::signOut(std::function<void()> done)
{
    m_users.logout();
    // The store answers in call order: this read answers once the removal
    // that logout() queued has been written.
    m_store.read([done = std::move(done)](const UserStore::Entry&) {
        if (done)
            done();
    });
    QPointer<SettingsViewModel> self(this);
    base::runOnMain([self] {
        if (self)
            self->setUserInfo({});
    });
}

void SettingsViewModel::setUserInfo(const UserSettingsInfo& info)
{
    m_userInfo = info;
    emit userInfoChanged();
}

} // namespace daderuz::account
