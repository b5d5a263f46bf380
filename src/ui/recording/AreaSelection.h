// The two values the area selector and its control bar share: the aspect
// ratio the bar offers and the selector applies, and the process-wide
// current area selection, which the selector publishes and the bar reads when
// it starts a recording.
//
// selectedScreenArea is in the selector's overlay coordinates: points, origin
// at the display's bottom-left corner, y up. It is absent at launch and never
// cleared, so it keeps the last selection after the overlay has closed.
//
// Main thread only (selectedScreenArea); AspectRatio is a plain value.
#pragma once

#include <QRectF>
#include <QString>

#include <array>
#include <optional>

namespace daderuz::ui {

enum class AspectRatio { free, r21_9, r16_9, r9_16, r4_3, r1_1 };

inline constexpr std::array<AspectRatio, 6> kAllAspectRatios{AspectRatio::free,  AspectRatio::r21_9,
                                                             AspectRatio::r16_9, AspectRatio::r9_16,
                                                             AspectRatio::r4_3,  AspectRatio::r1_1};

// "自定义", "21:9", "16:9", "9:16", "4:3", "1:1".
[[nodiscard]] QString rawValue(AspectRatio ratio);
// Exactly one of the six raw values; none for any other text.
[[nodiscard]] std::optional<AspectRatio> aspectRatioFromRawValue(const QString& raw);
// Width divided by height as the double quotient (21.0 / 9 ...); none for free.
[[nodiscard]] std::optional<double> aspectRatioValue(AspectRatio ratio);
// The localised "custom" for free, the raw value for every other case.
[[nodiscard]] QString aspectRatioId(AspectRatio ratio);

[[nodiscard]] std::optional<QRectF> selectedScreenArea();
void setSelectedScreenArea(const QRectF& area);

} // namespace daderuz::ui
