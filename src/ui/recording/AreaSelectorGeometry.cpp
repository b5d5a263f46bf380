/*
 * Holds the selection rectangle in y-up overlay points and changes it through a small press, drag
 * and release cycle. press records the start point and picks a mode; drag sends each step to
 * resized, moved or drawn according to that mode; release clears the mode but keeps the selection
 * and maxFrame. Free helpers place the control bar, check typed integers and derived sides, and
 * validate or rewrite the saved-area map read from settings.
 */
#include "ui/recording/AreaSelectorGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daderuz::ui {

namespace {

using Handle = AreaResizeHandle;

constexpr double kMin = AreaSelectorGeometry::kMinimumSide;
// Half the handle size is 5, so each handle's hit square reaches 5 points on every side of the
// handle point.
constexpr double kHalfPoint = AreaSelectorGeometry::kControlPointSize / 2;
// Doubles at or beyond 2^63 do not convert to a signed 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

// Because y points up, minY is the lower edge and maxY the upper edge.
double minX(const QRectF& r) { return r.x(); }
double minY(const QRectF& r) { return r.y(); }
double maxX(const QRectF& r) { return r.x() + r.width(); }
double maxY(const QRectF& r) { return r.y() + r.height(); }

// Only numeric metatypes pass, so booleans and numeric strings make readSavedAreas reject the
// whole store.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Finite and strictly below 2^63 in magnitude, so the value converts to int64_t.
bool withinRange(double v) { return std::isfinite(v) && std::abs(v) < kInt64Limit; }

} // namespace

// Top handles sit on maxY because y points up. For (0, 0, 100, 50), top is (50, 50) and bottom is
// (50, 0); none returns (0, 0).
QPointF AreaSelectorGeometry::handlePoint(const QRectF& r, AreaResizeHandle handle)
{
    const double midX = minX(r) + r.width() / 2, midY = minY(r) + r.height() / 2;
    switch (handle) {
    case Handle::topLeft:
        return {minX(r), maxY(r)};
    case Handle::top:
        return {midX, maxY(r)};
    case Handle::topRight:
        return {maxX(r), maxY(r)};
    case Handle::right:
        return {maxX(r), midY};
    case Handle::bottomRight:
        return {maxX(r), minY(r)};
    case Handle::bottom:
        return {midX, minY(r)};
    case Handle::bottomLeft:
        return {minX(r), minY(r)};
    case Handle::left:
        return {minX(r), midY};
    case Handle::none:
        break;
    }
    return {};
}

// Half-open: for (0, 0, 100, 50), the point (100, 10) is outside.
bool AreaSelectorGeometry::contains(const QRectF& r, QPointF p)
{
    return p.x() >= minX(r) && p.x() < maxX(r) && p.y() >= minY(r) && p.y() < maxY(r);
}

// Handles are tried in kAllResizeHandles order, so where squares overlap the first one wins. A
// drawn selection 8 points wide has topLeft covering x from -5 to 5 and top covering -1 to 9; a
// point at x = 2 gets topLeft.
AreaResizeHandle AreaSelectorGeometry::resizeHandle(QPointF point) const
{
    if (!selection)
        return Handle::none;
    for (Handle h : kAllResizeHandles) {
        const QPointF c = handlePoint(*selection, h);
        if (contains(QRectF(c.x() - kHalfPoint, c.y() - kHalfPoint, kControlPointSize, kControlPointSize), point))
            return h;
    }
    return Handle::none;
}

AreaCursor AreaSelectorGeometry::cursorAt(QPointF point) const
{
    // The inside test comes first, so the inner half of each handle square shows the open hand;
    // only its outer half shows the handle's cursor.
    if (selection && contains(*selection, point))
        return AreaCursor::openHand;
    switch (resizeHandle(point)) {
    case Handle::topLeft:
    case Handle::topRight:
    case Handle::bottomRight:
    case Handle::bottomLeft:
        return AreaCursor::crosshair;
    case Handle::top:
    case Handle::bottom:
        return AreaCursor::resizeUpDown;
    case Handle::left:
    case Handle::right:
        return AreaCursor::resizeLeftRight;
    case Handle::none:
        break;
    }
    return AreaCursor::arrow;
}

void AreaSelectorGeometry::press(QPointF point, bool moveAnywhere)
{
    initialLocation = point;
    lastMouseLocation = point;
    activeHandle = resizeHandle(point);
    // A press on a handle can also set dragging, but drag checks activeHandle first, so that press
    // resizes.
    if (selection && (contains(*selection, point) || moveAnywhere))
        dragging = true;
    // Set on every press, whatever the mode.
    isResizing = true;
}

// Without a press this returns false. Resizing and moving apply the step since the last handled
// point, while drawing always spans from the press point to the current one.
bool AreaSelectorGeometry::drag(QPointF p, std::optional<double> ratio)
{
    if (!initialLocation)
        return false;
    if (activeHandle != Handle::none) {
        const QPointF delta = lastMouseLocation ? p - *lastMouseLocation : QPointF();
        selection = resized(selection.value_or(QRectF()), activeHandle, delta, ratio);
        lastMouseLocation = p;
        return true;
    }
    if (dragging) {
        // Moving and drawing both need maxFrame; without it nothing changes and false is returned.
        if (!selection || !maxFrame)
            return false;
        selection = moved(*selection, p - *initialLocation, *maxFrame);
        initialLocation = p;
        return true;
    }
    if (!maxFrame)
        return false;
    selection = drawn(*initialLocation, p, *maxFrame, ratio);
    return true;
}

void AreaSelectorGeometry::release()
{
    // lastMouseLocation is left as is; the next press overwrites it.
    initialLocation.reset();
    activeHandle = Handle::none;
    dragging = false;
    isResizing = false;
}

// Returns the new rectangle for one incremental step. With a ratio, the side derived from the
// other is not held to the minimum. In the free case, dragging topLeft or top upward (dy > 0)
// grows the height while the lower edge y stays put. Handles on the lower or left edges clamp the
// origin so the opposite edge cannot be passed.
QRectF AreaSelectorGeometry::resized(const QRectF& rect, AreaResizeHandle handle, QPointF delta,
                                     std::optional<double> ratio)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const double dx = delta.x(), dy = delta.y();
    double nx = x, ny = y, nw = w, nh = h;
    // With a ratio the derived side has no minimum.
    const auto heightFromWidth = [&] {
        if (ratio)
            nh = nw / *ratio;
    };
    const auto widthFromHeight = [&] {
        if (ratio)
            nw = *ratio * nh;
    };
    switch (handle) {
    case Handle::topLeft:
        nw = std::max(w - dx, kMin);
        if (ratio) {
            nh = nw / *ratio;
            nx = std::min(x + dx, x + nw - kMin);
        } else {
            nh = std::max(h + dy, kMin);
            // Free: the right edge stays where it was.
            nx = std::min(x + dx, x + w - kMin);
        }
        break;
    case Handle::top:
        nh = std::max(h + dy, kMin);
        widthFromHeight();
        break;
    case Handle::topRight:
        nw = std::max(w + dx, kMin);
        nh = std::max(h + dy, kMin);
        heightFromWidth();
        break;
    case Handle::right:
        nw = std::max(w + dx, kMin);
        heightFromWidth();
        break;
    case Handle::bottomRight:
        nw = std::max(w + dx, kMin);
        nh = std::max(h - dy, kMin);
        heightFromWidth();
        // Example: y = 0, h = 100, dy = -30 gives nh = 130 and ny = min(-30, 110) = -30, so the
        // upper edge stays at 100.
        ny = std::min(y + dy, y + nh - kMin);
        break;
    case Handle::bottom:
        nh = std::max(h - dy, kMin);
        widthFromHeight();
        ny = std::min(y + dy, y + nh - kMin);
        break;
    case Handle::bottomLeft:
        nw = std::max(w - dx, kMin);
        nh = std::max(h - dy, kMin);
        heightFromWidth();
        nx = std::min(x + dx, x + nw - kMin);
        ny = std::min(y + dy, y + nh - kMin);
        break;
    case Handle::left:
        nw = std::max(w - dx, kMin);
        heightFromWidth();
        nx = std::min(x + dx, x + nw - kMin);
        break;
    case Handle::none:
        break;
    }
    // Handle::none leaves the rectangle unchanged.
    return {nx, ny, nw, nh};
}

// Uses only the frame's size, not its origin. Example: a frame 1000 wide, x = 750, w = 200 and
// offset 100 give min(800, 850) = 800, so the rectangle stops at the right edge.
QRectF AreaSelectorGeometry::moved(const QRectF& rect, QPointF offset, const QRectF& maxFrame)
{
    const double x = std::min(maxFrame.width() - rect.width(), std::max(rect.x() + offset.x(), 0.0));
    const double y = std::min(maxFrame.height() - rect.height(), std::max(rect.y() + offset.y(), 0.0));
    return {x, y, rect.width(), rect.height()};
}

// With a ratio, the longer drag side leads and the other is derived. From (0, 0) to (300, 100) at
// 16:9 gives a size of (300, 168.75). The rectangle is then shifted into the frame and trimmed to
// what is left of it, so near an edge the result may not keep the ratio.
QRectF AreaSelectorGeometry::drawn(QPointF from, QPointF to, const QRectF& maxFrame, std::optional<double> ratio)
{
    const QPointF corner(std::min(to.x(), from.x()), std::min(to.y(), from.y()));
    const double ew = std::abs(to.x() - from.x()), eh = std::abs(to.y() - from.y());
    QSizeF size(ew, eh);
    if (ratio)
        size = ew > eh ? QSizeF(ew, ew / *ratio) : QSizeF(eh * *ratio, eh);
    const double x = std::max(std::min(corner.x(), maxFrame.width() - size.width()), 0.0);
    const double y = std::max(std::min(corner.y(), maxFrame.height() - size.height()), 0.0);
    return {x, y, std::min(size.width(), maxFrame.width() - x), std::min(size.height(), maxFrame.height() - y)};
}

// Free: each side is the smaller of the typed value and the room left. With a ratio, width leads
// if the result fits, else height leads, else both typed values are scaled by the smaller room
// factor. Example: room (1000, 800), 1600 × 900 at 16:9 fails both fits, and s = min(0.625, 0.889)
// gives (1000, 562.5).
std::optional<QSizeF> AreaSelectorGeometry::typedSize(int64_t width, int64_t height, std::optional<double> ratio,
                                                      QPointF origin, QPointF screenMax)
{
    const double W = static_cast<double>(width), H = static_cast<double>(height);
    const double roomX = screenMax.x() - origin.x(), roomY = screenMax.y() - origin.y();
    QSizeF size;
    if (!ratio) {
        size = QSizeF(std::min(roomX, W), std::min(roomY, H));
    } else {
        const double r = *ratio;
        if (origin.x() + W <= screenMax.x() && origin.y() + W / r <= screenMax.y()) {
            size = QSizeF(W, W / r);
        } else if (origin.x() + r * H <= screenMax.x() && origin.y() + H <= screenMax.y()) {
            size = QSizeF(r * H, H);
        } else {
            const double s = std::min(roomX / W, roomY / H);
            size = QSizeF(W * s, H * s);
        }
    }
    // A selection that starts beyond the screen's edge has no room left.
    if (!(size.width() > 0 && size.height() > 0))
        return std::nullopt;
    return size;
}

// Because y points up, minY minus the gap and the bar's height puts the bar under the area.
// Example: area (100, 300, 400, 200), bar 600 × 36, visible (0, 0, 1440, 900) gives y = 254 and x
// = 0, clamped to 10.
QPointF areaControlBarOrigin(const QRectF& area, QSizeF bar, const QRectF& visible)
{
    constexpr double kGap = 10;
    double x = minX(area) + (area.width() - bar.width()) * 0.5;
    double y = minY(area) - kGap - bar.height();
    if (y < minY(visible)) {
        y = maxY(area) + kGap;
        if (y + bar.height() > maxY(visible))
            y = minY(area) + (area.height() - bar.height()) * 0.5;
    }
    // Only x is clamped; the centred fallback for y is not checked against the visible frame.
    x = std::max(minX(visible) + kGap, std::min(maxX(visible) - bar.width() - kGap, x));
    return {x, y};
}

// Empty text, a lone sign, whitespace or any non-digit gives none. "-9223372036854775808" parses,
// but the same digits without a sign reach the minimum and are rejected at the end.
std::optional<int64_t> parseTypedInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the minimum too.
    int64_t value = 0;
    constexpr int64_t kMinValue = std::numeric_limits<int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Checks that multiplying by 10 and subtracting the digit stays at or above the minimum.
        if (value < (kMinValue + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMinValue)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Truncates toward zero: side 1000 with factor 9/16 gives 562.5, which becomes 562. A NaN or
// infinite product gives none.
std::optional<int64_t> derivedSide(int64_t side, double factor)
{
    const double v = std::trunc(static_cast<double>(side) * factor);
    if (!std::isfinite(v) || std::abs(v) >= kInt64Limit)
        return std::nullopt;
    return static_cast<int64_t>(v);
}

// A single non-map entry or non-numeric field rejects the whole store. An empty map is accepted,
// and extra numeric keys are allowed.
std::optional<QVariantMap> readSavedAreas(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap all = stored.toMap();
    for (const QVariant& entry : all) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap fields = entry.toMap();
        if (!std::all_of(fields.cbegin(), fields.cend(), isNumber))
            return std::nullopt;
    }
    return all;
}

// Extra keys in the entry are ignored. The overlap test is strict: on a 1440 × 900 display, x =
// -500 with width 500 ends at 0 and is rejected.
std::optional<QRectF> savedAreaOf(const QVariant& stored, const QString& displayName, QSizeF displaySize)
{
    const auto all = readSavedAreas(stored);
    if (!all || !all->contains(displayName))
        return std::nullopt;
    const QVariantMap entry = all->value(displayName).toMap();
    double v[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const QString key = QString::fromLatin1(keys[i]);
        if (!entry.contains(key))
            return std::nullopt;
        v[i] = entry.value(key).toDouble();
        if (!withinRange(v[i]))
            return std::nullopt;
    }
    if (v[2] < 1 || v[3] < 1)
        return std::nullopt;
    const QRectF area(v[0], v[1], v[2], v[3]);
    // It must show on the display: some part of it lies on the display.
    if (!(maxX(area) > 0 && minX(area) < displaySize.width() && maxY(area) > 0 && minY(area) < displaySize.height()))
        return std::nullopt;
    return area;
}

// An unreadable store is replaced by a fresh map, so its other displays' entries are dropped; an
// existing entry under the same name is overwritten.
QVariantMap withSavedArea(const QVariant& stored, const QString& displayName, const QRectF& area)
{
    QVariantMap all = readSavedAreas(stored).value_or(QVariantMap());
    all.insert(displayName, QVariantMap{{QStringLiteral("x"), area.x()},
                                        {QStringLiteral("y"), area.y()},
                                        {QStringLiteral("width"), area.width()},
                                        {QStringLiteral("height"), area.height()}});
    return all;
}

} // namespace daderuz::ui
