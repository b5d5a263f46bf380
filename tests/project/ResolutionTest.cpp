/*
 * Checks how a Resolution choice turns a display size and backing scale into an output size and
 * scale factor. It also checks how raw integers and the stored setting map to Resolution values,
 * and that each resolution's display name is the text of its localization key. The setting test
 * uses a throwaway settings file inside a QTemporaryDir, so no real user setting is touched. The
 * localization test switches the shared language manager and then puts the earlier choice back.
 */
#include "project/Resolution.h"

#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>

using daderuz::project::applyResolutionLimits;
using daderuz::project::Resolution;
using daderuz::project::ResolutionLimits;
using daderuz::project::resolutionFromRawValue;

TEST(Resolution, LimitsGiveOutputSizeAndScale)
{
    // Each row gives width, height, backing scale, the chosen resolution and the expected output.
    // For 2880x1800 at scale 2 and 1080p the factor is 1080/1800 = 0.6, giving 1728x1080 and a
    // scale of 2 x 0.6 = 1.2. For 1388x1000 at 720p the factor is 0.72, and 1388 x 0.72 = 999.36
    // is expected as 999.
    const struct {
        int w, h, s;
        Resolution r;
        ResolutionLimits expected;
    } cases[] = {
        {2880, 1800, 2, Resolution::original, {2880, 1800, 2.0}},
        {2880, 1800, 2, Resolution::res1080p, {1728, 1080, 1.2}},
        {5120, 2880, 2, Resolution::original, {3840, 2160, 1.5}},
        {1920, 1080, 1, Resolution::res4K, {3840, 2160, 2.0}},
        {1388, 1000, 1, Resolution::res720p, {999, 720, 0.72}},
        {2560, 1600, 2, Resolution::res2K, {2304, 1440, 1.8}},
        {1920, 1080, 1, Resolution::original, {1920, 1080, 1.0}},
        // Nothing to scale: the size stays as given instead of dividing by zero.
        {1920, 0, 1, Resolution::res720p, {1920, 0, 1.0}},
        // An absurd factor saturates instead of overflowing.
        {INT_MAX, 1, 1, Resolution::res4K, {INT_MAX, 2160, 2160.0}},
    };
    for (const auto& c : cases) {
        const ResolutionLimits got = applyResolutionLimits(c.w, c.h, c.s, c.r);
        EXPECT_EQ(got.width, c.expected.width) << c.w << "x" << c.h << " " << caseName(c.r);
        EXPECT_EQ(got.height, c.expected.height) << c.w << "x" << c.h << " " << caseName(c.r);
        EXPECT_DOUBLE_EQ(got.scale, c.expected.scale) << c.w << "x" << c.h << " " << caseName(c.r);
    }
}

TEST(Resolution, LimitsPrintTheirArgumentsOnStandardOutput)
{
    // The function writes its arguments, with the resolution's name, to standard output, so the
    // test compares that exact line.
    testing::internal::CaptureStdout();
    applyResolutionLimits(2880, 1800, 2, Resolution::res2K);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "applyResolutionLimits: 2880 1800 2 res2K\n");
}

TEST(Resolution, RawValuesAndTheSetting)
{
    EXPECT_EQ(resolutionFromRawValue(2), Resolution::res1080p);
    for (long long bad : {5LL, -1LL, 1LL << 40})
        EXPECT_FALSE(resolutionFromRawValue(bad).has_value()) << bad;

    QTemporaryDir dir;
    daderuz::base::UserDefaults d(dir.filePath(QStringLiteral("s.conf")));
    // A fresh file holds no resolution, which reads as original. A stored 3 reads as res2K, and a
    // stored 7, outside the known values, falls back to original.
    EXPECT_EQ(daderuz::project::resolutionSetting(d), Resolution::original);
    daderuz::project::setResolutionSetting(Resolution::res2K, d);
    EXPECT_EQ(d.intValue(QString::fromLatin1(daderuz::base::settings::kResolution)), 3);
    EXPECT_EQ(daderuz::project::resolutionSetting(d), Resolution::res2K);
    d.setValue(QString::fromLatin1(daderuz::base::settings::kResolution), 7);
    EXPECT_EQ(daderuz::project::resolutionSetting(d), Resolution::original);
}

TEST(Resolution, LocalizedNamesAreTheTextsOfTheirKeysInTheInterfaceLanguage)
{
    auto& languages = daderuz::project::LanguageManager::shared();
    const auto before = languages.selectedLanguage();
    // The language manager is shared, so the earlier choice is kept and set again at the end,
    // leaving other tests unaffected.
    languages.setSelectedLanguage(daderuz::project::AppLanguage::english);
    EXPECT_EQ(daderuz::project::localizedName(Resolution::original), QStringLiteral("Original"));
    EXPECT_EQ(daderuz::project::localizedName(Resolution::res2K), QStringLiteral("2K"));
    for (Resolution r : daderuz::project::kAllResolutions)
        EXPECT_EQ(daderuz::project::localizedName(r),
                  languages.localized(QString::fromLatin1(daderuz::project::localizationKey(r).data())));
    languages.setSelectedLanguage(before);
}
