/*
 * Maps each AspectRatio to its stored text, its width-to-height quotient and its on-screen label.
 * It also keeps the process-wide selected area in one file-local optional that every call reads
 * and writes.
 */
#include "ui/recording/AreaSelection.h"

#include "base/RawValue.h"
#include "project/LanguageManager.h"

namespace daderuz::ui {

namespace {
std::optional<QRectF> g_selectedScreenArea;
}

// aspectRatioFromRawValue matches against these strings, so changing one changes which stored text
// parses back to that case.
QString rawValue(AspectRatio ratio)
{
    switch (ratio) {
    case AspectRatio::free:
        return QStringLiteral("自定义");
    case AspectRatio::r21_9:
        return QStringLiteral("21:9");
    case AspectRatio::r16_9:
        return QStringLiteral("16:9");
    case AspectRatio::r9_16:
        return QStringLiteral("9:16");
    case AspectRatio::r4_3:
        return QStringLiteral("4:3");
    case AspectRatio::r1_1:
        return QStringLiteral("1:1");
    }
    // Reached only by a value outside the six cases, which gives an empty string.
    return {};
}

std::optional<AspectRatio> aspectRatioFromRawValue(const QString& raw)
{
    return base::caseWithRawValue(kAllAspectRatios, raw);
}

std::optional<double> aspectRatioValue(AspectRatio ratio)
{
    switch (ratio) {
    case AspectRatio::free:
        return std::nullopt;
    case AspectRatio::r21_9:
        return 21.0 / 9.0;
    case AspectRatio::r16_9:
        return 16.0 / 9.0;
    case AspectRatio::r9_16:
        return 9.0 / 16.0;
    case AspectRatio::r4_3:
        return 4.0 / 3.0;
    case AspectRatio::r1_1:
        return 1.0;
    }
    return std::nullopt;
}

QString aspectRatioId(AspectRatio ratio)
{
    // Only free is shown with a translated label; every fixed ratio is shown as its raw text.
    return ratio == AspectRatio::free ? project::localized(QStringLiteral("custom")) : rawValue(ratio);
}

std::optional<QRectF> selectedScreenArea() { return g_selectedScreenArea; }

// Each call overwrites the previous area; nothing here resets it to absent.
void setSelectedScreenArea(const QRectF& area) { g_selectedScreenArea = area; }

} // namespace daderuz::ui
