// The account services of one test, over files of their own: settings, the
// sealed store (its key in a file), the user store's queue, the client, the
// user manager and the token check; two fake account services standing for
// the production and the development addresses; standard output captured
// into a file so that tests can read the failure lines.
//
// restart() makes every service anew over the same files, as a new launch
// of the program would.
#pragma once

#include "account/AccountClient.h"
#include "account/AuthService.h"
#include "account/UserManager.h"
#include "account/UserStore.h"
#include "base/EventPump.h"
#include "base/Log.h"
#include "base/ProjectLogger.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "platform/SecretStore.h"
#include "project/Store.h"
#include "support/FakeAccountService.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace daderuz::test {

// Redirects file descriptor 1 into a file while it lives; the text is echoed
// back to the real standard output when it ends.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        m_path = m_dir.filePath(QStringLiteral("stdout.txt"));
        const int fd = ::open(m_path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StdoutCapture()
    {
        const QString all = text();
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        std::fputs(all.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    [[nodiscard]] QString text() const
    {
        std::fflush(stdout);
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_saved = -1;
};

// Every line of the application log so far.
inline QString applicationLog()
{
    base::log::flush();
    const QDir dir(QString::fromStdString(base::ProjectLogger::applicationLogsDirectory().string()));
    QString all;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}

using account::UserStore;

class AccountRig {
public:
    AccountRig()
    {
        m_env = setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", production.origin());
        m_devEnv = setEnvForScope("DADERUZ_ACCOUNT_SERVICE_DEV_URL", development.origin());
        start();
    }
    ~AccountRig() { stop(); }

    // Every service anew over the same files.
    void restart()
    {
        stop();
        start();
    }

    // Seals a record as a login by `issuer` would have.
    void storeRecord(const project::StoredUserInfo& record, const QString& issuer)
    {
        bool done = false;
        userStore->write(record, issuer, [&](bool) { done = true; });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
    }

    UserStore::Entry stored()
    {
        std::optional<UserStore::Entry> entry;
        userStore->read([&](UserStore::Entry e) { entry = std::move(e); });
        EXPECT_TRUE(pumpUntil([&] { return entry.has_value(); }));
        return entry.value_or(UserStore::Entry{});
    }

    // One token check, waited for.
    bool validate(int limitMs = 15000)
    {
        std::optional<bool> verdict;
        auth->validateToken([&](bool v) { verdict = v; });
        EXPECT_TRUE(pumpUntil([&] { return verdict.has_value(); }, limitMs));
        drainEvents(); // the login task queued behind the verdict
        return verdict.value_or(false);
    }

    void setDev(bool dev) { base::Defaults::setIsDev(dev, *defaults); }

    FakeAccountService production;
    FakeAccountService development;
    QTemporaryDir dir;
    std::unique_ptr<base::UserDefaults> defaults;
    std::unique_ptr<project::Store> store;
    std::unique_ptr<UserStore> userStore;
    std::unique_ptr<account::AccountClient> client;
    std::unique_ptr<account::UserManager> users;
    std::unique_ptr<account::AuthService> auth;

private:
    void start()
    {
        defaults = std::make_unique<base::UserDefaults>(dir.filePath(QStringLiteral("Daderuz.conf")));
        store = std::make_unique<project::Store>(*defaults,
                                                 platform::makeFileSecretStore(dir.filePath(QStringLiteral("keys"))),
                                                 dir.filePath(QStringLiteral("fallback")));
        userStore = std::make_unique<UserStore>(*store, *defaults);
        client = std::make_unique<account::AccountClient>(*defaults);
        users = std::make_unique<account::UserManager>(*userStore);
        auth = std::make_unique<account::AuthService>(*userStore, *client, *users);
    }

    void stop()
    {
        if (userStore)
            userStore->waitUntilWritten();
        drainEvents();
        auth.reset();
        users.reset();
        client.reset();
        userStore.reset();
        store.reset();
        defaults.reset();
    }

    std::shared_ptr<void> m_env;
    std::shared_ptr<void> m_devEnv;
};

} // namespace daderuz::test
