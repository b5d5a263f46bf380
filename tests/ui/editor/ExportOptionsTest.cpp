// The export options as they are stored and read back, and the texts the
// export dialog and button make from them.
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "project/LanguageManager.h"
#include "support/TestEnv.h"
#include "ui/editor/ExportOptions.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <limits>
#include <string>

namespace {

using namespace daderuz;
using ui::FrameRateOption;
using ui::ResolutionOption;
using ui::VideoQuality;
namespace keys = base::settings;

// Each test gets its own settings file inside a temporary folder, so values stored by one test
// never reach another.
class StoredExportOptions : public ::testing::Test {
protected:
    // Stores any QVariant under the given key, so cases can put text where stored() expects a
    // number and check how it reads.
    void store(const char* key, const QVariant& value) { defaults.setValue(QString::fromLatin1(key), value); }

    QTemporaryDir dir;
    // Declared after dir on purpose: members are built in declaration order, so dir already exists
    // when its path is taken here.
    base::UserDefaults defaults{dir.filePath(QStringLiteral("Daderuz.conf"))};
};

TEST_F(StoredExportOptions, WhatIsStoredReadsAsAnOptionOrTheDefault)
{
    // With nothing stored, each option falls back on its own default: 1080p, 60 fps and medium.
    EXPECT_EQ(ui::ExportOptions::stored(defaults),
              (ui::ExportOptions{ResolutionOption::p1080, FrameRateOption::fps60, VideoQuality::medium}))
        << "nothing stored";

    // Every case writes all three keys, so no case depends on the one before it. Values that are
    // not options (4K, 24 fps, "abc", "1e300", "nan") read as the default. A quality only near a
    // stored one (0.30000001 against 0.3) is also the default, not low, so matching is exact.
    // Numbers stored as text ("30", "1") still read as fps30 and high.
    struct Case {
        QVariant resolution, frameRate, quality;
        ui::ExportOptions read;
    } cases[] = {
        {QStringLiteral("720p"), 15, 0.3, {ResolutionOption::p720, FrameRateOption::fps15, VideoQuality::low}},
        {QStringLiteral("2K"), 30, 1.0, {ResolutionOption::p2K, FrameRateOption::fps30, VideoQuality::high}},
        {QStringLiteral("原始"), 60, 0.7, {ResolutionOption::original, FrameRateOption::fps60, VideoQuality::medium}},
        {QStringLiteral("4K"), 24, 0.5, {ResolutionOption::p1080, FrameRateOption::fps60, VideoQuality::medium}},
        {QStringLiteral("1080P"), QStringLiteral("abc"), 0.30000001,
         {ResolutionOption::p1080, FrameRateOption::fps60, VideoQuality::medium}},
        {QStringLiteral("original"), QStringLiteral("1e300"), QStringLiteral("nan"),
         {ResolutionOption::p1080, FrameRateOption::fps60, VideoQuality::medium}},
        {QString(), QStringLiteral("30"), QStringLiteral("1"),
         {ResolutionOption::p1080, FrameRateOption::fps30, VideoQuality::high}},
    };
    for (const Case& c : cases) {
        store(keys::kSelectedResolution, c.resolution);
        store(keys::kSelectedFrameRate, c.frameRate);
        store(keys::kSelectedQuality, c.quality);
        // The message prints the three stored values, so a failing case can be told from the
        // others.
        EXPECT_EQ(ui::ExportOptions::stored(defaults), c.read)
            << c.resolution.toString().toStdString() << " " << c.frameRate.toString().toStdString() << " "
            << c.quality.toString().toStdString();
    }
}

// For every member of each option list, storeOption writes its rawValue, and stored() reads that
// value back as the same member.
TEST_F(StoredExportOptions, EachOptionIsStoredAsItsRawValue)
{
    for (ResolutionOption r : ui::kAllResolutionOptions) {
        ui::storeOption(r, defaults);
        // The stored forms differ: a resolution as text, a frame rate as an int and a quality as a
        // double.
        EXPECT_EQ(defaults.value(QString::fromLatin1(keys::kSelectedResolution)).toString(), ui::rawValue(r));
        EXPECT_EQ(ui::ExportOptions::stored(defaults).resolution, r);
    }
    for (FrameRateOption f : ui::kAllFrameRateOptions) {
        ui::storeOption(f, defaults);
        EXPECT_EQ(defaults.value(QString::fromLatin1(keys::kSelectedFrameRate)).toInt(), ui::rawValue(f));
        EXPECT_EQ(ui::ExportOptions::stored(defaults).frameRate, f);
    }
    for (VideoQuality q : ui::kAllVideoQualities) {
        ui::storeOption(q, defaults);
        EXPECT_EQ(defaults.value(QString::fromLatin1(keys::kSelectedQuality)).toDouble(), ui::rawValue(q));
        EXPECT_EQ(ui::ExportOptions::stored(defaults).quality, q);
    }
    // A new store over the same file (the next launch) reads them back.
    base::UserDefaults again(defaults.filePath());
    // The quality loop leaves the last entry of kAllVideoQualities stored, and this expects that
    // entry to be high.
    EXPECT_EQ(ui::ExportOptions::stored(again).quality, VideoQuality::high);
}

TEST(ExportOptionTexts, SizesAreCutNotRoundedAndTheMovieSizeIsNotRoundedAtAll)
{
    const double wide = 16.0 / 9.0;
    // 3456/2234 is about 1.5470, so 1080p gives a width of about 1670.76 and 720p about 1113.84.
    // The text shows 1670 and 1113, cut rather than rounded to 1671 and 1114.
    const double mac = 3456.0 / 2234.0;
    const QSizeF recorded(3456, 2234);
    struct Case {
        ResolutionOption option;
        double aspectRatio;
        const char* line;
        double width, height;
    } cases[] = {
        {ResolutionOption::p1080, wide, "1080p (1920×1080)", 1920, 1080},
        {ResolutionOption::p720, wide, "720p (1280×720)", 1280, 720},
        {ResolutionOption::p2K, wide, "2K (2560×1440)", 2560, 1440},
        {ResolutionOption::p1080, mac, "1080p (1670×1080)", mac * 1080, 1080},
        {ResolutionOption::p720, mac, "720p (1113×720)", mac * 720, 720},
        {ResolutionOption::original, mac, "原始 (3456×2234)", 3456, 2234},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::sizeDescription(c.option, c.aspectRatio, recorded), QString::fromUtf8(c.line));
        // outputSize keeps the fraction; only the text drops it.
        const QSizeF size = ui::outputSize(c.option, c.aspectRatio, recorded);
        EXPECT_DOUBLE_EQ(size.width(), c.width) << c.line;
        EXPECT_DOUBLE_EQ(size.height(), c.height) << c.line;
    }
    EXPECT_NEAR(ui::outputSize(ResolutionOption::p1080, mac, recorded).width(), 1670.761, 0.001);
    // The original size is cut in the text too, so 1280.9×719.5 shows as 1280×719.
    EXPECT_EQ(ui::sizeDescription(ResolutionOption::original, 1.0, QSizeF(1280.9, 719.5)),
              QString::fromUtf8("原始 (1280×719)"));
    // Nonsense sizes cannot overflow a conversion.
    EXPECT_EQ(ui::sizeDescription(ResolutionOption::p720, std::numeric_limits<double>::infinity(), recorded),
              QString::fromUtf8("720p (0×720)"));
}

TEST(ExportOptionTexts, ProgressAndTimesAreCutToWholeNumbers)
{
    // The selected language is shared state, so it is set here and set back to English at the end
    // for later tests.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    const struct {
        double progress;
        const char* text;
    } progress[] = {{0.29, "Exporting - 28%"}, {0.57, "Exporting - 56%"}, {0.42, "Exporting - 42%"},
                    {0.999, "Exporting - 99%"}, {1.0, "Exporting - 100%"}, {0, "Exporting - 0%"},
                    {std::nan(""), "Exporting - 0%"}};
    for (const auto& c : progress)
        EXPECT_EQ(ui::progressText(c.progress), QString::fromLatin1(c.text)) << c.progress;

    const struct {
        double seconds;
        const char* text;
    } times[] = {{0, "00:00"},   {59.9, "00:59"},       {60, "01:00"},    {75.4, "01:15"},
                 {3725, "62:05"}, {-3, "00:00"},        {1e300, "00:00"}};
    for (const auto& c : times)
        EXPECT_EQ(ui::minutesSeconds(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    // This message stays in Chinese even though English is selected.
    EXPECT_EQ(ui::exportCompleteMessage(59.9), QStringLiteral("导出完成，总耗时: 00:59"));

    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    EXPECT_EQ(ui::progressText(0.29), QStringLiteral("导出中 - 28%"));
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
}

TEST(ExportOptionTexts, TheProposedFileNameIsInAsciiDigitsOfLocalTime)
{
    // 7 March 2025 14:05:09 in Kolkata (UTC+5:30) is 08:35:09 UTC.
    auto zone = test::setEnvForScope("TZ", QStringLiteral("Asia/Kolkata"));
    // The default QLocale and the C locale are saved first, so both can be restored before the
    // check runs.
    const QLocale before;
    // Both locales are set to one with its own digits, and the file name must still use ASCII
    // digits.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const std::string cLocale = std::setlocale(LC_ALL, nullptr);
    // If this locale is not installed, setlocale fails and only the Qt locale is changed.
    std::setlocale(LC_ALL, "ar_EG.UTF-8"); // where it is installed
    const auto time = std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + std::chrono::hours{8} +
                      std::chrono::minutes{35} + std::chrono::seconds{9};
    // The name is taken while the foreign locale and time zone are in effect.
    const QString name = ui::exportFileName(time);
    std::setlocale(LC_ALL, cLocale.c_str());
    QLocale::setDefault(before);
    // Restores TZ, and the following tzset makes the C library read it again.
    zone.reset();
    ::tzset();
    // 08:35:09 UTC plus 5:30 gives 14:05:09 local time.
    EXPECT_EQ(name, QStringLiteral("recording_2025-03-07_14-05-09.mp4"));
}

} // namespace
