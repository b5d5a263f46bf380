#include "base/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
