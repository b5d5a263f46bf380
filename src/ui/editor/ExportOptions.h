// The export's three options (resolution, frame rate, quality), how they are
// kept in the settings, and the texts the export dialog and the export
// button make from them.
//
// The choices live in the settings under "selectedResolution" (raw text),
// "selectedFrameRate" (whole number) and "selectedQuality" (number), written
// only with raw values. A stored value that is not one of them reads as the
// default (1080p, 60 fps, medium), the same way for the dialog's highlight
// and for the export, since the file may hold anything.
//
// Plain values and pure functions; the localised texts read the interface
// language, so those are main thread only.
#pragma once

#include "base/RawValue.h"
#include "base/UserDefaults.h"

#include <QSizeF>
#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace daderuz::ui {

// ---- resolution ----

enum class ResolutionOption { p720, p1080, p2K, original };

inline constexpr std::array<ResolutionOption, 4> kAllResolutionOptions{
    ResolutionOption::p720, ResolutionOption::p1080, ResolutionOption::p2K, ResolutionOption::original};
inline constexpr ResolutionOption kDefaultResolutionOption = ResolutionOption::p1080;

// "720p", "1080p", "2K", "原始": the stored form and the chip's text in every language.
[[nodiscard]] QString rawValue(ResolutionOption option);
// Exactly one of the four raw texts; none for anything else.
[[nodiscard]] std::optional<ResolutionOption> resolutionOptionFromRawValue(const QString& raw);
// 720, 1080 or 1440; none for `original`, which keeps the recorded height.
[[nodiscard]] std::optional<int> outputHeight(ResolutionOption option);
// The movie size the option asks for, not rounded: the height of the option
// and that height times `aspectRatio`, or `originalSize` for `original`.
[[nodiscard]] QSizeF outputSize(ResolutionOption option, double aspectRatio, QSizeF originalSize);
// The line under the chips: the raw text, " (", width × height with their
// fractions cut, ")", as in "1080p (1920×1080)" and "原始 (3456×2234)".
[[nodiscard]] QString sizeDescription(ResolutionOption option, double aspectRatio, QSizeF originalSize);

// ---- frame rate ----

enum class FrameRateOption { fps15 = 15, fps30 = 30, fps60 = 60 };

inline constexpr std::array<FrameRateOption, 3> kAllFrameRateOptions{FrameRateOption::fps15, FrameRateOption::fps30,
                                                                     FrameRateOption::fps60};
inline constexpr FrameRateOption kDefaultFrameRateOption = FrameRateOption::fps60;

constexpr int rawValue(FrameRateOption option) { return static_cast<int>(option); }
constexpr std::optional<FrameRateOption> frameRateOptionFromRawValue(long long raw)
{
    return base::caseWithRawValue(kAllFrameRateOptions, raw);
}
// "15fps", "30fps", "60fps" in every language.
[[nodiscard]] QString chipText(FrameRateOption option);

// ---- quality ----

enum class VideoQuality { low, medium, high };

inline constexpr std::array<VideoQuality, 3> kAllVideoQualities{VideoQuality::low, VideoQuality::medium,
                                                                VideoQuality::high};
inline constexpr VideoQuality kDefaultVideoQuality = VideoQuality::medium;

// 0.3, 0.7, 1.0: the bit-rate factor handed on to the export unchanged.
constexpr double rawValue(VideoQuality quality)
{
    constexpr std::array<double, 3> values{0.3, 0.7, 1.0};
    return values[static_cast<std::size_t>(quality)];
}
// Exactly one of the three numbers (no tolerance); none for anything else.
constexpr std::optional<VideoQuality> videoQualityFromRawValue(double raw)
{
    return base::caseWithRawValue(kAllVideoQualities, raw);
}
// The localised text of "low", "medium" or "high".
[[nodiscard]] QString chipText(VideoQuality quality);

// ---- stored choices ----

struct ExportOptions {
    ResolutionOption resolution = kDefaultResolutionOption;
    FrameRateOption frameRate = kDefaultFrameRateOption;
    VideoQuality quality = kDefaultVideoQuality;

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;

    // The three stored choices, each read with its fallback.
    [[nodiscard]] static ExportOptions stored(const base::UserDefaults& d = base::UserDefaults::standard());
};

void storeOption(ResolutionOption option, base::UserDefaults& d = base::UserDefaults::standard());
void storeOption(FrameRateOption option, base::UserDefaults& d = base::UserDefaults::standard());
void storeOption(VideoQuality quality, base::UserDefaults& d = base::UserDefaults::standard());

// ---- texts of a running export ----

// `seconds` with the fraction cut, as "%02d:%02d" of whole minutes (not
// wrapped into hours) and seconds: 75.4 → "01:15", 3725 → "62:05". A
// negative or not finite time reads as 0.
[[nodiscard]] QString minutesSeconds(double seconds);
// `progress` × 100 with the fraction cut (0.29 → 28, since 0.29 × 100 lies
// just below 29); 0 for a value that is not finite.
[[nodiscard]] int wholePercent(double progress);
// "Exporting - 42%" in the interface language.
[[nodiscard]] QString progressText(double progress);
// "导出完成，总耗时: " and the total as minutes and seconds, in every language.
[[nodiscard]] QString exportCompleteMessage(double totalSeconds);
// "recording_" + the local date and time as "yyyy-MM-dd_HH-mm-ss" + ".mp4",
// in ASCII digits of the Gregorian calendar whatever the locale.
[[nodiscard]] QString exportFileName(std::chrono::system_clock::time_point time);

} // namespace daderuz::ui
