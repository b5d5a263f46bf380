/*
 * Tests settings access through UserDefaults and the Defaults helpers. Reads of absent keys return
 * defaults without writing them. registerLaunchDefaults supplies further values that are read but
 * not persisted. Stored values are clamped, or replaced by a default, on read, while the stored
 * value itself stays as written. Typed setters persist across a new store opened on the same file.
 */
#include "base/SettingsKeys.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using daderuz::base::Defaults;
using daderuz::base::UserDefaults;
namespace settings = daderuz::base::settings;

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

} // namespace

// The application's own store in the fresh per-run home.
TEST(SettingsKeys, FreshSettingsReadTheirDefaultsAndReadingWritesNothing)
{
    // The standard store. Reading its defaults and registering launch defaults must leave its file
    // empty.
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(Defaults::pfps(d), 40);
    EXPECT_EQ(Defaults::throttleInterval(d), 20.0);
    EXPECT_EQ(Defaults::resolutionRawValue(d), 0);
    EXPECT_FALSE(Defaults::desktopFilesIgnore(d));
    EXPECT_FALSE(Defaults::isDev(d));

    // Before registration, the frame rate key has no value at all.
    EXPECT_FALSE(d.value(key(settings::kFrameRate)).isValid());
    daderuz::base::registerLaunchDefaults(d);
    EXPECT_EQ(d.value(key(settings::kFrameRate)).toInt(), 60);
    EXPECT_EQ(d.value(key(settings::kVideoQuality)).toDouble(), 1.0);
    EXPECT_EQ(d.value(key(settings::kEncoder)).toString(), QStringLiteral("h264"));
    EXPECT_EQ(Defaults::frameRate(d), 60);
    EXPECT_EQ(Defaults::videoQuality(d), 1.0);
    EXPECT_EQ(Defaults::encoder(d), QStringLiteral("h264"));

    // No key is persisted, so neither the reads nor the registration wrote anything.
    for (const char* k : {settings::kPfps, settings::kThrottleInterval, settings::kResolution,
                          settings::kDesktopFilesIgnore, settings::kIsDev, settings::kFrameRate,
                          settings::kVideoQuality, settings::kEncoder})
        EXPECT_FALSE(d.containsPersistent(key(k))) << k;
    QFile file(d.filePath());
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_TRUE(content.trimmed().isEmpty()) << content.toStdString();
}

TEST(SettingsKeys, ValuesFromTheFileAreClampedOnReadAndKeptAsStored)
{
    QTemporaryDir dir;
    UserDefaults d(dir.filePath(QStringLiteral("s.conf")));
    // Each row stores a raw value and expects the typed read. pfps is limited to 1 to 120, reads
    // 2.5 as 2, and falls back to 40 for non-numbers. Frame rate is limited to 1 to 240. Video
    // quality falls back to 1.0 at zero, below zero or at infinity, and is capped at 10. Throttle
    // interval falls back to 20 for -5, 41 and text, but keeps 40.
    const struct {
        const char* key;
        QVariant stored;
        double read;
    } cases[] = {
        {settings::kPfps, 30, 30},
        {settings::kPfps, 0, 1},
        {settings::kPfps, -4, 1},
        {settings::kPfps, 500, 120},
        {settings::kPfps, QStringLiteral("1e20"), 120},
        {settings::kPfps, QStringLiteral("2.5"), 2},
        {settings::kPfps, QStringLiteral("abc"), 40},
        {settings::kPfps, QStringLiteral("nan"), 40},
        {settings::kFrameRate, 0, 1},
        {settings::kFrameRate, 1000, 240},
        {settings::kFrameRate, 30, 30},
        {settings::kVideoQuality, 0.5, 0.5},
        {settings::kVideoQuality, 0, 1.0},
        {settings::kVideoQuality, -3, 1.0},
        {settings::kVideoQuality, 50, 10},
        {settings::kVideoQuality, QStringLiteral("inf"), 1.0},
        {settings::kThrottleInterval, 35.5, 35.5},
        {settings::kThrottleInterval, -5, 20},
        {settings::kThrottleInterval, 41, 20},
        {settings::kThrottleInterval, 40, 40},
        {settings::kThrottleInterval, QStringLiteral("x"), 20},
        {settings::kResolution, 3, 3},
        {settings::kResolution, QStringLiteral("2.5"), 0},
        {settings::kResolution, QStringLiteral("1e12"), 0},
    };
    for (const auto& c : cases) {
        d.setValue(key(c.key), c.stored);
        const std::string k = c.key;
        // Picks the typed reader that matches the row's key; resolution is the fallback for every
        // other key.
        const double read = k == settings::kPfps                ? Defaults::pfps(d)
                            : k == settings::kFrameRate         ? Defaults::frameRate(d)
                            : k == settings::kVideoQuality      ? Defaults::videoQuality(d)
                            : k == settings::kThrottleInterval  ? Defaults::throttleInterval(d)
                                                                : Defaults::resolutionRawValue(d);
        EXPECT_EQ(read, c.read) << c.key << " stored " << c.stored.toString().toStdString();
        // Clamping affects only what the typed read returns; the stored value must equal what was
        // written.
        EXPECT_EQ(d.value(key(c.key)), c.stored) << c.key;
    }
}

TEST(SettingsKeys, TypedWritesReadBackAcrossStores)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.conf"));
    {
        // This store goes out of scope before the second one opens the same file, so the values
        // must have reached the file.
        UserDefaults d(path);
        Defaults::setPfps(60, d);
        Defaults::setThrottleInterval(12.5, d);
        Defaults::setDesktopFilesIgnore(true, d);
        Defaults::setIsDev(true, d);
        Defaults::setResolutionRawValue(4, d);
    }
    UserDefaults again(path);
    EXPECT_EQ(Defaults::pfps(again), 60);
    EXPECT_EQ(Defaults::throttleInterval(again), 12.5);
    EXPECT_TRUE(Defaults::desktopFilesIgnore(again));
    EXPECT_TRUE(Defaults::isDev(again));
    EXPECT_EQ(Defaults::resolutionRawValue(again), 4);
}
