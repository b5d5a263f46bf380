#include "base/UserDefaults.h"

#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using daderuz::base::UserDefaults;

TEST(UserDefaults, WrittenValuesReadBackExactlyAndDefaultsAreNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.conf"));
    {
        UserDefaults d(path);
        d.registerDefaults({{QStringLiteral("frameRate"), 60}});
        EXPECT_EQ(d.intValue(QStringLiteral("frameRate")), 60);
        EXPECT_FALSE(d.containsPersistent(QStringLiteral("frameRate")));
        d.setValue(QStringLiteral("videoQuality"), 0.7);
        d.setValue(QStringLiteral("isDev"), true);
    }
    UserDefaults again(path);
    EXPECT_EQ(again.doubleValue(QStringLiteral("videoQuality")), 0.7);
    EXPECT_TRUE(again.boolValue(QStringLiteral("isDev")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("frameRate"));
}

TEST(UserDefaults, ObserverSeesChangesUntilItsTokenIsGone)
{
    QTemporaryDir dir;
    UserDefaults d(dir.filePath(QStringLiteral("s.conf")));
    int calls = 0;
    {
        auto token = d.observe(QStringLiteral("pfps"), [&](const QVariant& v) {
            ++calls;
            EXPECT_EQ(v.toInt(), 30);
        });
        d.setValue(QStringLiteral("pfps"), 30);
        d.setValue(QStringLiteral("other"), 1);
    }
    d.setValue(QStringLiteral("pfps"), 31);
    EXPECT_EQ(calls, 1);

    // A token given another observation (or none) lets go of its first one.
    int first = 0;
    int second = 0;
    auto token = d.observe(QStringLiteral("pfps"), [&](const QVariant&) { ++first; });
    token = d.observe(QStringLiteral("pfps"), [&](const QVariant&) { ++second; });
    d.setValue(QStringLiteral("pfps"), 32);
    auto moved = std::move(token);
    token = {};
    d.setValue(QStringLiteral("pfps"), 33);
    moved = {};
    d.setValue(QStringLiteral("pfps"), 34);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
}

TEST(UserDefaults, IntValueOfANumberOutsideTheIntRangeIsTheFallback)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.conf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[General]\nhuge=1e300\ninf=inf\nnan=nan\nneg=-1e12\nhalf=2.5\nedge=2147483647\n");
    f.close();
    UserDefaults d(path);
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"huge", 7}, {"inf", 7}, {"nan", 7}, {"neg", 7}, {"half", 2}, {"edge", 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(d.intValue(QString::fromLatin1(c.key), 7), c.expected) << c.key;
}

// Holds a settings file's lock (QSettings takes it for every write, and
// waits for it while another holds it) on a thread of its own, until let go
// or, at the latest, `limit` after it took it: a store that wrote on the
// thread that changes a value would otherwise wait for it for good.
class SettingsFileLock {
public:
    SettingsFileLock(const QString& settingsPath, std::chrono::seconds limit)
        : m_thread([this, path = settingsPath + QStringLiteral(".lock"), limit] {
              QLockFile lock(path);
              const bool taken = lock.tryLock(0);
              std::unique_lock guard(m_mutex);
              m_taken = taken;
              m_state = State::held;
              m_changed.notify_all();
              m_changed.wait_for(guard, limit, [this] { return m_state == State::letGo; });
          })
    {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [this] { return m_state != State::taking; });
    }
    ~SettingsFileLock()
    {
        letGo();
        m_thread.join();
    }
    [[nodiscard]] bool taken() const { return m_taken; }
    void letGo()
    {
        std::lock_guard guard(m_mutex);
        m_state = State::letGo;
        m_changed.notify_all();
    }

private:
    enum class State { taking, held, letGo };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::taking;
    bool m_taken = false;
    std::thread m_thread; // last: it uses the members above
};

// A change never waits for the file: with the file's lock held by another
// (as a slow disk holds a write), a value set reads back at once and the
// file is not written yet; once the lock goes, sync() brings the file up to
// date with the last value of every key, and the store's end leaves nothing
// unwritten.
TEST(UserDefaults, AChangeReadsBackAtOnceAndReachesTheFileWithoutWaitingForIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.conf"));
    const QByteArray frameKey = "NSWindow%20Frame%20RecordingControlBar";
    const auto file = [&] {
        QFile f(path); // anew: the store renames a new file over the old one
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    {
        UserDefaults d(path);
        d.setValue(QStringLiteral("kept"), 1);
        d.sync();
        SettingsFileLock lock(path, std::chrono::seconds(5));
        ASSERT_TRUE(lock.taken());
        for (int i = 0; i < 20; ++i)
            d.setValue(QStringLiteral("NSWindow Frame RecordingControlBar"), QStringLiteral("0 %1 400 60").arg(i));
        d.remove(QStringLiteral("kept"));
        EXPECT_EQ(d.stringValue(QStringLiteral("NSWindow Frame RecordingControlBar")), QStringLiteral("0 19 400 60"));
        EXPECT_FALSE(d.containsPersistent(QStringLiteral("kept")));
        const QByteArray before = file();
        EXPECT_FALSE(before.contains(frameKey)) << "the change waited for the file: " << before.toStdString();
        EXPECT_TRUE(before.contains("kept=1"));
        lock.letGo();
        d.sync();
        const QByteArray after = file();
        EXPECT_TRUE(after.contains(frameKey + "=0 19 400 60")) << after.toStdString();
        EXPECT_FALSE(after.contains("kept=")) << after.toStdString();
        d.setValue(QStringLiteral("last"), 2); // written by the store's end
    }
    UserDefaults again(path);
    EXPECT_EQ(again.intValue(QStringLiteral("last")), 2);
    EXPECT_EQ(again.stringValue(QStringLiteral("NSWindow Frame RecordingControlBar")), QStringLiteral("0 19 400 60"));
}
