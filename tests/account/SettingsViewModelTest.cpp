// The settings window's account summary and its sign-outs, over the account
// services of one test.
#include "AccountRig.h"
#include "account/SettingsViewModel.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"

#include <atomic>
#include <thread>

namespace {

using namespace daderuz;
using test::AccountRig;
using test::pumpUntil;
namespace ids = shell::windows;

// A record with chosen uid, uuid and WeChat nickname. The other fields, including the token, are
// fixed.
project::StoredUserInfo record(int64_t uid, int64_t uuid, const std::string& wechat)
{
    project::StoredUserInfo r;
    r.uid = uid;
    r.uuid = uuid;
    r.nickname = "Ann";
    r.mobile = "13800138000";
    r.weixinNickname = wechat;
    r.avatarUrl = "https://example.com/a.png";
    r.token = "tok-settings";
    return r;
}

void postLoginSuccess(bool fromAnotherThread)
{
    // Posting uses the default centre, with no user info attached.
    const auto post = [] {
        base::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(base::notifications::kLoginSuccessNotification));
    };
    // On the main thread the post is made directly. Otherwise a std::thread posts while this
    // thread pumps events, and the thread is joined once its post has returned.
    if (!fromAnotherThread)
        return post();
    // The refresh reads the user on the main thread: keep it turning until
    // the post has returned.
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        post();
        posted = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return posted.load(); }));
    poster.join();
}

TEST(SettingsViewModel, SummarisesTheSignedInUserAndRefreshesOnlyWithOne)
{
    AccountRig rig;
    {
        // Gone before the rig replaces the user manager it reads.
        account::SettingsViewModel nobody(*rig.users, *rig.userStore);
        // With nobody signed in, the summary starts empty and stays empty after a login-success
        // post.
        EXPECT_EQ(nobody.userInfo(), account::UserSettingsInfo{});
        postLoginSuccess(false);
        pumpUntil([] { return false; }, 50);
        EXPECT_EQ(nobody.userInfo(), account::UserSettingsInfo{}) << "nobody is signed in";
    }

    // uid −5 and an empty WeChat nickname: the summary shows the id as the text "-5" and the
    // nickname as "".
    rig.storeRecord(record(-5, 1001, ""), rig.production.origin());
    rig.restart();
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));
    account::SettingsViewModel model(*rig.users, *rig.userStore);
    const account::UserSettingsInfo expected{"https://example.com/a.png", "Ann", "13800138000", "", "-5", "1001"};
    EXPECT_EQ(model.userInfo(), expected);

    // A refresh after another login: the notification from any thread.
    account::UserInfo other = *rig.users->currentUser();
    other.id = 42;
    other.wechat = "ming";
    rig.users->login(other);
    ASSERT_TRUE(pumpUntil([&] { return rig.users->currentUser()->id == 42; }));
    // A login alone does not change the summary. Only the notification refreshes it, here posted
    // from another thread.
    EXPECT_EQ(model.userInfo().id, "-5") << "no refresh untold";
    postLoginSuccess(true);
    EXPECT_TRUE(pumpUntil([&] { return model.userInfo().id == "42"; }));
    EXPECT_EQ(model.userInfo().wechat, "ming");

    // Signed out elsewhere: the summary stays until one of its own sign-outs.
    rig.users->logout();
    ASSERT_TRUE(pumpUntil([&] { return !rig.users->isLogin(); }));
    // Rebuilding the summary after an outside logout keeps the last user's id.
    model.makeUserSettingsInfo();
    EXPECT_EQ(model.userInfo().id, "42");
}

TEST(SettingsViewModel, SilentSignOutRemovesTheRecordBeforeItAnswersAndKeepsTheWindows)
{
    AccountRig rig;
    rig.storeRecord(record(42, 1001, "ming"), rig.production.origin());
    rig.restart();
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));
    account::SettingsViewModel model(*rig.users, *rig.userStore);

    auto& wm = shell::WindowManager::shared();
    // The settings window is opened with no view factories. The registry's identifiers are
    // recorded so the sign-out can be shown to leave them alone.
    wm.setViewFactories({});
    wm.openSettingsWindow();
    const QStringList before = wm.identifiers();

    bool done = false;
    // The callback checks that the stored record is already gone when the sign-out answers.
    model.logoutSilently([&] {
        done = true;
        EXPECT_FALSE(rig.stored().record.has_value()) << "gone when the sign-out answers";
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(pumpUntil([&] { return model.userInfo() == account::UserSettingsInfo{}; }));
    EXPECT_FALSE(rig.users->isLogin());
    // The silent sign-out neither opens nor closes windows, and the settings window is still
    // there.
    EXPECT_EQ(wm.identifiers(), before);
    EXPECT_TRUE(wm.window(QString::fromLatin1(ids::kSettings)));
    // Closes the settings window so later tests start without it.
    wm.closeWindow(QString::fromLatin1(ids::kSettings));
}

} // namespace
