// The arithmetic of the zoom focus canvas and the zoom panel, apart from any
// widget: where the canvas rectangle sits in the space it is offered, how a
// pointer position becomes a focus point, the two forms of a focus point
// (0...1 of the video, and video pixels), and the zoom factor's texts and
// slider positions.
//
// Canvas coordinates are points with the origin at the canvas rectangle's top
// left, y downwards; video pixels likewise from the recording's top left.
// Pure functions; any thread.
#pragma once

#include "project/SceneSettingsTable.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstddef>

namespace daderuz::ui::timeline {

// A press becomes a drag of the focus point only once the pointer has moved
// this far (points) from where the button went down.
inline constexpr double kFocusDragMinimumDistance = 10;
// The readout's centre lies this far left of the canvas's right edge and this
// far below its top edge, whatever the readout's own size.
inline constexpr double kCoordinateInfoInsetRight = 80;
inline constexpr double kCoordinateInfoInsetTop = 20;
// The canvas's grid: equal parts in each direction.
inline constexpr int kFocusGridDivisions = 4;

// The rectangle of `aspectRatio` (width ÷ height) fitted into `offered` and
// centred in it: full width when the space is tall enough, else full height.
// The bands left over show what lies behind the canvas. An aspect ratio that
// is not a positive finite number gives the whole offered space.
[[nodiscard]] QRectF fittedCanvasRect(QSizeF offered, double aspectRatio);

// The focus point (0...1 each way) under a pointer at `pointer` (canvas
// coordinates): each component first limited to at most 1, then raised to at
// least 0, so a pointer beyond an edge puts the point on that edge. An empty
// canvas gives (0, 0).
[[nodiscard]] QPointF normalizedFocusAt(QPointF pointer, QSizeF canvas);

// A normalised focus point in video pixels, and back. A zero-sized video
// gives the centre (0.5, 0.5) on the way back, so nothing divides by zero.
[[nodiscard]] QPointF focusInVideoPixels(QPointF normalized, double inputWidth, double inputHeight);
[[nodiscard]] QPointF normalizedFocusFromPixels(QPointF pixels, double inputWidth, double inputHeight);

// Where the focus disc's centre is drawn in a canvas of `canvas`.
[[nodiscard]] QPointF focusInCanvas(QPointF normalized, QSizeF canvas);

// The readout's centre in a canvas of `canvas`: (width − 80, 20).
[[nodiscard]] QPointF coordinateInfoCentre(QSizeF canvas);

// True once a press at `press` that is now at `now` counts as a drag.
[[nodiscard]] bool isFocusDrag(QPointF press, QPointF now);

// ---- the zoom factor ----

// The range a loaded description is clamped to as well.
inline constexpr float kMinimumZoom = static_cast<float>(project::kZoomBlockZoom.minimum);
inline constexpr float kMaximumZoom = static_cast<float>(project::kZoomBlockZoom.maximum);

// The preset buttons, in their order, with their titles (shown as written).
struct ZoomPreset {
    float zoom;
    const char* title;
};
inline constexpr std::array<ZoomPreset, 4> kZoomPresets{{{1.0f, "1x"}, {1.5f, "1.5x"}, {2.0f, "2x"}, {3.0f, "3x"}}};

// `value` through the C library's printf with `format` (one conversion of a
// double), so halves round as printf rounds them (2.25 with "%.1f" gives
// "2.2"), unlike QString::asprintf.
[[nodiscard]] QString printfText(const char* format, double value);

// "<word>: 2.0x": the localised word for "zoom", the factor with one decimal.
[[nodiscard]] QString zoomLabelText(const QString& zoomWord, float zoom);

// The slider moves in whole steps; this many make one unit of zoom, so it is
// continuous to the eye and a preset lands on a step of its own.
inline constexpr int kZoomSliderStepsPerUnit = 1000;
[[nodiscard]] int zoomSliderPosition(float zoom);
[[nodiscard]] float zoomForSliderPosition(int position);

// True when `index` names one of `count` blocks.
[[nodiscard]] constexpr bool isValidBlockIndex(std::ptrdiff_t index, std::size_t count)
{
    return count > 0 && index >= 0 && static_cast<std::size_t>(index) < count;
}

} // namespace daderuz::ui::timeline
