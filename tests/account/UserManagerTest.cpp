// The signed-in user across restarts of the program, over a real sealed store.
#include "AccountRig.h"

#include <gtest/gtest.h>

namespace {

using namespace daderuz;
using test::AccountRig;
using test::pumpUntil;

// The expire value exceeds a double's exact range, so a lossy path would change it.
project::StoredUserInfo record(const std::string& token, const std::string& nickname)
{
    project::StoredUserInfo r;
    r.token = token;
    r.nickname = nickname;
    r.uid = 7;
    r.createdAt = 11;
    r.expire = 9007199254740993;
    return r;
}

// The tokens of these tests never reach the log.
class UserManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        const QString log = test::applicationLog();
        // None of these tokens may appear in the log after any test here.
        for (const char* token : {"never-stored", "tok-t1", "tok-old", "tok-new"})
            EXPECT_FALSE(log.contains(QLatin1String(token))) << token;
    }
};

TEST_F(UserManagerTest, RestoresTheStoredUserShortlyAfterStartWithExpireAsExpireTime)
{
    AccountRig rig;
    EXPECT_FALSE(rig.users->isLogin()); // nothing stored
    rig.storeRecord(record("tok-t1", "ming"), rig.production.origin());

    // restart replaces the user manager, so signals are connected only after it.
    rig.restart();
    // Not at once: the restore reads the store first.
    EXPECT_FALSE(rig.users->isLogin());
    EXPECT_FALSE(rig.users->currentUser());
    std::vector<std::string> order;
    QObject::connect(rig.users.get(), &account::UserManager::currentUserChanged, [&] { order.push_back("user"); });
    QObject::connect(rig.users.get(), &account::UserManager::isLoginChanged, [&] { order.push_back("login"); });
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));
    // On restore, currentUserChanged fires before isLoginChanged.
    EXPECT_EQ(order, (std::vector<std::string>{"user", "login"}));
    EXPECT_EQ(rig.users->currentUser()->name, "ming");
    EXPECT_EQ(rig.users->currentUser()->id, 7);
    // expireTime carries expire exactly, with no precision lost.
    EXPECT_EQ(rig.users->currentUser()->expireTime, 9007199254740993);
}

TEST_F(UserManagerTest, LoginOnlyPublishesAndLogoutRemovesTheRecord)
{
    AccountRig rig;
    std::vector<std::string> order;
    QObject::connect(rig.users.get(), &account::UserManager::currentUserChanged, [&] { order.push_back("user"); });
    QObject::connect(rig.users.get(), &account::UserManager::isLoginChanged, [&] { order.push_back("login"); });

    // Logs in with a record that was never stored. It shows in a later turn, and here
    // isLoginChanged comes before currentUserChanged.
    rig.users->login(account::userInfo(record("never-stored", "ghost")));
    EXPECT_FALSE(rig.users->isLogin()); // in a later turn
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"login", "user"}));
    rig.restart();
    // Events are drained and store writes awaited before checking, so a write made by login()
    // would have landed.
    test::drainEvents();
    rig.userStore->waitUntilWritten();
    test::drainEvents();
    EXPECT_FALSE(rig.users->isLogin()) << "login() stores nothing";

    rig.storeRecord(record("tok-t1", "ming"), rig.production.origin());
    rig.restart();
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));
    order.clear();
    // The manager was replaced by restart, so the signals are connected again.
    QObject::connect(rig.users.get(), &account::UserManager::currentUserChanged, [&] { order.push_back("user"); });
    QObject::connect(rig.users.get(), &account::UserManager::isLoginChanged, [&] { order.push_back("login"); });
    rig.users->logout();
    ASSERT_TRUE(pumpUntil([&] { return !rig.users->isLogin(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"login", "user"}));
    EXPECT_FALSE(rig.users->currentUser());
    // Logout removes the stored record and the persistent key under kUserInfoServiceKey.
    EXPECT_FALSE(rig.stored().record);
    EXPECT_FALSE(rig.defaults->containsPersistent(QString::fromLatin1(account::kUserInfoServiceKey)));

    rig.restart();
    // After a restart with writes flushed, nothing is restored.
    rig.userStore->waitUntilWritten();
    test::drainEvents();
    EXPECT_FALSE(rig.users->isLogin());
}

TEST_F(UserManagerTest, ASignInRightAfterASignOutKeepsTheNewRecord)
{
    AccountRig rig;
    rig.storeRecord(record("tok-old", "old"), rig.production.origin());
    rig.restart();
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));

    // Sign-out, then at once the sign-in of a login that stores its record.
    rig.users->logout();
    bool stored = false;
    // The write starts right after logout, and its callback logs the new user in.
    rig.userStore->write(record("tok-new", "new"), rig.production.origin(), [&](bool ok) {
        stored = ok;
        rig.users->login(account::userInfo(record("tok-new", "new")));
    });
    ASSERT_TRUE(pumpUntil([&] { return stored; }));
    test::drainEvents();
    EXPECT_TRUE(rig.users->isLogin());
    EXPECT_EQ(rig.users->currentUser()->name, "new");

    rig.restart();
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));
    // After a restart the new token is restored with the service as issuer, so the sign-out's
    // removal did not erase the newer record.
    EXPECT_EQ(rig.users->currentUser()->token, "tok-new");
    EXPECT_EQ(rig.stored().issuer, rig.production.origin());
}

} // namespace
