/*
 * Every typed read goes through number, which turns an unset or non-finite value into the
 * fallback, then applies its own range rule. Writes store the value as given, with no clamp, so
 * the ranges hold only on read.
 */
#include "base/SettingsKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daderuz::base {

namespace {

// A stored number, or the fallback when the key is unset or holds no finite
// number. Read as double so that an enormous value cannot overflow an int.
double number(const UserDefaults& d, const char* key, double fallback)
{
    const double v = d.doubleValue(QString::fromLatin1(key), fallback);
    // NaN and infinities would get past the clamp and the range tests below.
    return std::isfinite(v) ? v : fallback;
}

int clampedInt(const UserDefaults& d, const char* key, int fallback, int lo, int hi)
{
    // Clamps in double before the cast, so the cast always stays in range; fractions are
    // truncated. For pfps, 1e12 reads as 120, 0.5 as 1 and 59.9 as 59.
    return static_cast<int>(std::clamp(number(d, key, fallback), double(lo), double(hi)));
}

} // namespace

void registerLaunchDefaults(UserDefaults& defaults)
{
    // Only these three keys are registered; the typed keys rely on the fallback passed at each
    // read instead.
    defaults.registerDefaults({
        {QString::fromLatin1(settings::kFrameRate), settings::kDefaultFrameRate},
        {QString::fromLatin1(settings::kVideoQuality), settings::kDefaultVideoQuality},
        {QString::fromLatin1(settings::kEncoder), QString::fromLatin1(settings::kDefaultEncoder)},
    });
}

int Defaults::pfps(const UserDefaults& d)
{
    return clampedInt(d, settings::kPfps, settings::kDefaultPfps, settings::kMinPfps, settings::kMaxPfps);
}

void Defaults::setPfps(int value, UserDefaults& d) { d.setValue(QString::fromLatin1(settings::kPfps), value); }

double Defaults::throttleInterval(const UserDefaults& d)
{
    // Outside what the settings page can store, the value reads as the default.
    const double v = number(d, settings::kThrottleInterval, settings::kDefaultThrottleInterval);
    // Out of range is replaced, not clamped: -1 and 41 both read as 20, while 40 stays 40.
    return v >= 0.0 && v <= settings::kMaxThrottleInterval ? v : settings::kDefaultThrottleInterval;
}

void Defaults::setThrottleInterval(double value, UserDefaults& d)
{
    d.setValue(QString::fromLatin1(settings::kThrottleInterval), value);
}

bool Defaults::desktopFilesIgnore(const UserDefaults& d)
{
    return d.boolValue(QString::fromLatin1(settings::kDesktopFilesIgnore), settings::kDefaultDesktopFilesIgnore);
}

void Defaults::setDesktopFilesIgnore(bool value, UserDefaults& d)
{
    d.setValue(QString::fromLatin1(settings::kDesktopFilesIgnore), value);
}

bool Defaults::isDev(const UserDefaults& d)
{
    return d.boolValue(QString::fromLatin1(settings::kIsDev), settings::kDefaultIsDev);
}

void Defaults::setIsDev(bool value, UserDefaults& d) { d.setValue(QString::fromLatin1(settings::kIsDev), value); }

int Defaults::resolutionRawValue(const UserDefaults& d)
{
    const double v = number(d, settings::kResolution, settings::kDefaultResolution);
    // A fraction such as 2.5, or a number outside int, reads as 0 instead of being rounded into
    // some other case.
    if (v != std::trunc(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return settings::kDefaultResolution;
    return static_cast<int>(v);
}

void Defaults::setResolutionRawValue(int value, UserDefaults& d)
{
    d.setValue(QString::fromLatin1(settings::kResolution), value);
}

int Defaults::frameRate(const UserDefaults& d)
{
    return clampedInt(d, settings::kFrameRate, settings::kDefaultFrameRate, settings::kMinFrameRate,
                      settings::kMaxFrameRate);
}

double Defaults::videoQuality(const UserDefaults& d)
{
    const double v = number(d, settings::kVideoQuality, settings::kDefaultVideoQuality);
    // Zero or negative reads as 1.0; values above the maximum are capped, so 25 reads as 10.
    return v > 0 ? std::min(v, settings::kMaxVideoQuality) : settings::kDefaultVideoQuality;
}

QString Defaults::encoder(const UserDefaults& d)
{
    // The text is not checked against the codec names here.
    return d.stringValue(QString::fromLatin1(settings::kEncoder), QString::fromLatin1(settings::kDefaultEncoder));
}

} // namespace daderuz::base
