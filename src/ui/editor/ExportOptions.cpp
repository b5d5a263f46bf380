/*
 * Implements the export options' conversions and texts. Each option maps to its settings form
 * through rawValue and back through the FromRawValue functions. outputSize turns a resolution
 * choice into the movie size that sizeDescription prints. stored() reads the three choices, each
 * falling back to its default, while storeOption writes raw values only. The remaining functions
 * format a running export's clock, progress and file name. Every conversion of a double to an
 * integer goes through wholePart or wholePercent, so an infinite, NaN or huge value reads as 0
 * instead of reaching a cast whose result C++ leaves undefined.
 */
#include "ui/editor/ExportOptions.h"

#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace daderuz::ui {

namespace {

namespace keys = base::settings;

// Drops the fraction; a value that is not finite or does not fit reads as 0.
long long wholePart(double v)
{
    // Stays below the long long maximum (about 9.22e18), so any value that passes this test
    // truncates to a number that fits.
    constexpr double kLimit = 9.0e18;
    if (!std::isfinite(v) || std::fabs(v) >= kLimit)
        return 0;
    return static_cast<long long>(std::trunc(v));
}

} // namespace

QString rawValue(ResolutionOption option)
{
    // The switch lists every enumerator without a default; the return after it only serves a value
    // cast from outside the enumeration.
    switch (option) {
    case ResolutionOption::p720: return QStringLiteral("720p");
    case ResolutionOption::p1080: return QStringLiteral("1080p");
    case ResolutionOption::p2K: return QStringLiteral("2K");
    case ResolutionOption::original: return QStringLiteral("原始");
    }
    return {};
}

std::optional<ResolutionOption> resolutionOptionFromRawValue(const QString& raw)
{
    return base::caseWithRawValue(kAllResolutionOptions, raw);
}

std::optional<int> outputHeight(ResolutionOption option)
{
    switch (option) {
    case ResolutionOption::p720: return 720;
    case ResolutionOption::p1080: return 1080;
    // "2K" is taken as 1440 rows; the width follows from the aspect ratio.
    case ResolutionOption::p2K: return 1440;
    case ResolutionOption::original: return std::nullopt;
    }
    return std::nullopt;
}

QSizeF outputSize(ResolutionOption option, double aspectRatio, QSizeF originalSize)
{
    // The width keeps its fraction: p720 at aspect 4/3 gives 960×720, but at 1.333 it gives
    // 959.76×720, and p1080 at 16/9 gives 1920×1080.
    if (const auto height = outputHeight(option))
        return {aspectRatio * *height, static_cast<double>(*height)};
    return originalSize;
}

QString sizeDescription(ResolutionOption option, double aspectRatio, QSizeF originalSize)
{
    const QSizeF size = outputSize(option, aspectRatio, originalSize);
    // Both sides are cut, not rounded: a width of 959.76 prints as "720p (959×720)".
    return QStringLiteral("%1 (%2\u00D7%3)").arg(rawValue(option)).arg(wholePart(size.width())).arg(wholePart(size.height()));
}

QString chipText(FrameRateOption option) { return QString::number(rawValue(option)) + QStringLiteral("fps"); }

QString chipText(VideoQuality quality)
{
    switch (quality) {
    case VideoQuality::low: return project::localized(QStringLiteral("low"));
    case VideoQuality::medium: return project::localized(QStringLiteral("medium"));
    case VideoQuality::high: return project::localized(QStringLiteral("high"));
    }
    return {};
}

ExportOptions ExportOptions::stored(const base::UserDefaults& d)
{
    ExportOptions options;
    // A missing key yields the default's raw text; any text that matches none of the four falls
    // back through value_or.
    options.resolution =
        resolutionOptionFromRawValue(d.stringValue(QString::fromLatin1(keys::kSelectedResolution), rawValue(kDefaultResolutionOption)))
            .value_or(kDefaultResolutionOption);
    // Read as a number, so that a hand-written "30.0" still counts as 30 and
    // an absurd one cannot overflow a conversion.
    const double rate =
        d.doubleValue(QString::fromLatin1(keys::kSelectedFrameRate), rawValue(kDefaultFrameRateOption));
    // A stored 30.0 cuts to 30 and matches fps30; 29.9 cuts to 29 and 45 matches nothing, so both
    // give the 60 fps default.
    options.frameRate = frameRateOptionFromRawValue(wholePart(rate)).value_or(kDefaultFrameRateOption);
    const double quality = d.doubleValue(QString::fromLatin1(keys::kSelectedQuality), rawValue(kDefaultVideoQuality));
    // The match is exact: 0.7 gives medium, while 0.70001 also gives medium, but only through the
    // fallback.
    options.quality = videoQualityFromRawValue(quality).value_or(kDefaultVideoQuality);
    return options;
}

void storeOption(ResolutionOption option, base::UserDefaults& d)
{
    d.setValue(QString::fromLatin1(keys::kSelectedResolution), rawValue(option));
}

void storeOption(FrameRateOption option, base::UserDefaults& d)
{
    d.setValue(QString::fromLatin1(keys::kSelectedFrameRate), rawValue(option));
}

void storeOption(VideoQuality quality, base::UserDefaults& d)
{
    d.setValue(QString::fromLatin1(keys::kSelectedQuality), rawValue(quality));
}

QString minutesSeconds(double seconds)
{
    // Negatives clamp to 0; 3599.9 cuts to 3599, giving "59:59", and the minutes are never wrapped
    // into hours.
    const long long n = std::max(0LL, wholePart(seconds));
    return QString::asprintf("%02lld:%02lld", n / 60, n % 60);
}

int wholePercent(double progress)
{
    constexpr double kLimit = std::numeric_limits<int>::max();
    // A progress of 1.0 gives 100; the fraction is cut, so 0.999 gives 99.
    const double percent = progress * 100;
    if (!std::isfinite(percent) || std::fabs(percent) >= kLimit)
        return 0;
    return static_cast<int>(std::trunc(percent));
}

QString progressText(double progress)
{
    return QStringLiteral("%1 - %2%").arg(project::localized(QStringLiteral("exporting"))).arg(wholePercent(progress));
}

QString exportCompleteMessage(double totalSeconds)
{
    return QStringLiteral("导出完成，总耗时: ") + minutesSeconds(totalSeconds);
}

QString exportFileName(std::chrono::system_clock::time_point time)
{
    ::tzset(); // follow a time-zone change made while running
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&t, &local);
    // Plain printf digits: ASCII whatever the locale, in the Gregorian
    // calendar localtime_r works in.
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; the 33 characters of a
    // four-digit year fit the 64 bytes.
    std::snprintf(name, sizeof name, "recording_%04d-%02d-%02d_%02d-%02d-%02d.mp4", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The name holds only ASCII, so decoding it as Latin-1 is exact.
    return QString::fromLatin1(name);
}

} // namespace daderuz::ui
