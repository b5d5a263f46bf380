// The area selector's geometry, apart from any window: the selection
// rectangle, what a press, a drag and a release do to it (draw a new
// rectangle, move it, resize it by one of eight handles, optionally held to
// an aspect ratio), which handle or cursor a point gets, the size a typed
// width and height become within the screen, where the area control bar goes
// beside the selection, and the checks of what the user types or the
// settings file holds.
//
// Coordinates are the overlay's: points, origin at the display's bottom-left
// corner, x right, y UP. A QRectF here is (minX, minY, width, height) in that
// sense: its y() is the lower edge. The view converts from Qt's y-down
// widget coordinates at its boundary.
//
// Plain value; not thread-safe (the view uses it on the main thread).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <optional>

namespace daderuz::ui {

enum class AreaResizeHandle { none, topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

// The eight real handles, in the order the hit test tries them.
inline constexpr std::array<AreaResizeHandle, 8> kAllResizeHandles{
    AreaResizeHandle::topLeft,     AreaResizeHandle::top,    AreaResizeHandle::topRight,   AreaResizeHandle::right,
    AreaResizeHandle::bottomRight, AreaResizeHandle::bottom, AreaResizeHandle::bottomLeft, AreaResizeHandle::left};

enum class AreaCursor { arrow, openHand, crosshair, resizeUpDown, resizeLeftRight };

class AreaSelectorGeometry {
public:
    static constexpr double kMinimumSide = 20;
    static constexpr double kControlPointSize = 10;

    std::optional<QRectF> selection;
    // The frame that bounds moving and drawing: the overlay's whole bounds.
    std::optional<QRectF> maxFrame;
    // Where the press began; during a move, the last handled position.
    std::optional<QPointF> initialLocation;
    // The position at the press and after each resize step.
    std::optional<QPointF> lastMouseLocation;
    bool dragging = false; // the press began inside the selection: a move
    AreaResizeHandle activeHandle = AreaResizeHandle::none;
    bool isResizing = false;

    // The point of `rect` a handle sits on.
    [[nodiscard]] static QPointF handlePoint(const QRectF& rect, AreaResizeHandle handle);
    // Inside with the lower and left edges, outside with the upper and right.
    [[nodiscard]] static bool contains(const QRectF& rect, QPointF point);
    // The first handle whose 10-point square holds the point; none without a selection.
    [[nodiscard]] AreaResizeHandle resizeHandle(QPointF point) const;
    // Open hand inside the selection, else the cursor of the handle under the point.
    [[nodiscard]] AreaCursor cursorAt(QPointF point) const;

    // A press: remembers the point and what the drag will do. With
    // `moveAnywhere`, a press on no handle moves the selection (the shaped
    // overlay, whose inside cannot be pressed).
    void press(QPointF point, bool moveAnywhere = false);
    // A drag step to `point`: resize, move or draw. True when the selection changed.
    bool drag(QPointF point, std::optional<double> ratio);
    void release();

    [[nodiscard]] static QRectF resized(const QRectF& rect, AreaResizeHandle handle, QPointF delta,
                                        std::optional<double> ratio);
    [[nodiscard]] static QRectF moved(const QRectF& rect, QPointF offset, const QRectF& maxFrame);
    [[nodiscard]] static QRectF drawn(QPointF from, QPointF to, const QRectF& maxFrame, std::optional<double> ratio);
    // The size a typed width and height give a selection whose origin lies at
    // `origin` on a screen whose upper-right corner is `screenMax` (screen
    // coordinates); none when nothing of it fits on the screen.
    [[nodiscard]] static std::optional<QSizeF> typedSize(int64_t width, int64_t height, std::optional<double> ratio,
                                                         QPointF origin, QPointF screenMax);
};

// The area control bar's origin beside the selection `area` (screen
// coordinates): 10 points below it, else above it, else centred on it; kept
// 10 points inside the visible frame's sides.
[[nodiscard]] QPointF areaControlBarOrigin(const QRectF& area, QSizeF bar, const QRectF& visibleFrame);

// A typed size: an optional sign and ASCII digits, nothing else, within the
// signed 64-bit range.
[[nodiscard]] std::optional<int64_t> parseTypedInteger(const QString& text);
// The other side of a typed size under a ratio, truncated; none when it does
// not fit a signed 64-bit integer.
[[nodiscard]] std::optional<int64_t> derivedSide(int64_t side, double factor);

// The saved areas as stored under "savedArea": display name -> {"x", "y",
// "width", "height"} in points. None unless every value is such a map of
// numbers.
[[nodiscard]] std::optional<QVariantMap> readSavedAreas(const QVariant& stored);
// The saved area of one display, when it is sound: four finite numbers
// within the 64-bit range, width and height at least 1, and meeting a display
// of `displaySize`.
[[nodiscard]] std::optional<QRectF> savedAreaOf(const QVariant& stored, const QString& displayName,
                                                QSizeF displaySize);
// The stored value with the entry of `displayName` replaced by `area`.
[[nodiscard]] QVariantMap withSavedArea(const QVariant& stored, const QString& displayName, const QRectF& area);

} // namespace daderuz::ui
