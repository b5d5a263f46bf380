// One zoom block on the zoom row: a green bar from the block's start to its
// end that is selected by a click, moved by a drag (kept between its
// neighbours, its length kept), trimmed by the resize handles at its edges,
// switched off, on or removed through its menu, and that floats gently up
// and down while selected.
//
// The view never writes a block: moves and trims are reported through
// onTimeUpdate(start, end), which the zoom row forwards with the block's
// index to whoever commits them to the editor's document; the row then hands
// the view the changed block (setBlock). Selecting goes through the view
// model, the menu's edits through the document.
//
// Width classes (blockWidth = (end − start) × 100 × scale points):
//   ≥ 120  kind of zoom, separator, zoom factor; resize handles
//   ≥ 60   zoom factor; resize handles
//   ≥ 30   magnifier
//   < 30   nothing
// Fill: the accent at 0.8, at 0.3 when the block is disabled; a 2-point blue
// outline while selected.
//
// Pressing the bar shows the closed hand and stops the floating until the
// button is let go; a drag starts 10 points from the press and stops the
// floating until it ends. The floating runs on a 16 ms timer only while the
// block is selected and neither pressed nor dragged, moving the bar by
// 2 × sin(phase) points (phase + 0.1 a tick); the handles stay put.
//
// The widget spans the row's height and the bar's width with a little room
// on each side for the outline; presses outside the bar pass to the row.
// The view model (and its document) must outlive the view. Main thread only.
#pragma once

#include "project/TimelineZoomGroup.h"
#include "ui/timeline/ResizeHandle.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace daderuz::ui::timeline {

class TimelineViewModel;

// What a block's face shows at a width.
enum class ZoomBlockLabel { none, magnifier, zoomFactor, full };
[[nodiscard]] ZoomBlockLabel zoomBlockLabel(double blockWidth);
// Whether a block of that width shows its resize handles.
[[nodiscard]] bool showsResizeHandles(double blockWidth);
// The fill of a block: the accent at 0.8, at 0.3 for a disabled block.
[[nodiscard]] QColor zoomBlockColor(bool isDisabled);
// The zoom factor as the face writes it: "%.1fx" (2 → "2.0x").
[[nodiscard]] QString zoomFactorText(float zoom);

// The times a move of the block [start, end] by `dt` seconds asks for: moved
// when it stays within [previousEnd, nextStart]; else pushed against the
// neighbour it ran into, its length kept; none when a time is not a number.
[[nodiscard]] std::optional<std::pair<double, double>> movedBlockTimes(double start, double end, double previousEnd,
                                                                      double nextStart, double dt);

// The face of a block: the filled rounded bar, the selection outline and the
// label of its width class, drawn into `bar` as far as a repaint of
// `exposed` needs.
struct ZoomBlockContent {
    static constexpr double kCornerRadius = 4;
    static constexpr double kOutlineWidth = 2;

    const project::TimelineZoomGroup& scene;
    bool isSelected;
    QColor blockColor;

    void paint(QPainter& painter, const QRectF& bar, const QRectF& exposed) const;
};

// The block's context menu: remove, enable or disable, enable all, disable
// all. It keeps a copy of the block; each action finds the block by its
// identity when triggered and does nothing when it is gone.
class ZoomBlockMenu final : public QMenu {
    Q_OBJECT
public:
    ZoomBlockMenu(TimelineViewModel& viewModel, project::TimelineZoomGroup scene, QWidget* parent = nullptr);

    [[nodiscard]] QAction* removeAction() const { return m_remove; }
    [[nodiscard]] QAction* toggleAction() const { return m_toggle; }
    [[nodiscard]] QAction* enableAllAction() const { return m_enableAll; }
    [[nodiscard]] QAction* disableAllAction() const { return m_disableAll; }

private:
    // The block's index now, if it still exists.
    [[nodiscard]] std::optional<std::ptrdiff_t> currentIndex() const;

    TimelineViewModel& m_viewModel;
    project::TimelineZoomGroup m_scene;
    QAction* m_remove;
    QAction* m_toggle;
    QAction* m_enableAll;
    QAction* m_disableAll;
};

class ZoomBlockView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumDragDistance = 10;
    static constexpr int kFloatIntervalMs = 16;
    static constexpr double kFloatAmplitude = 2;
    static constexpr double kFloatPhaseStep = 0.1;
    // Room beside the bar for its outline.
    static constexpr double kSideRoom = 2;

    explicit ZoomBlockView(TimelineViewModel& viewModel, QWidget* parent = nullptr);

    // The block shown and where it sits: the row's heights, the end of the
    // block before it (0 for the first), the start of the one after (the
    // project's length for the last) and its index in the zoom blocks.
    void setBlock(const project::TimelineZoomGroup& scene, double trackContentHeight, double trackHeight,
                  double previousEndTime, double nextStartTime, std::ptrdiff_t index);
    // Places the bar again after the timeline's scale changed.
    void relayout();

    // Asks for new times of this block: a move shifts both, a trim one of them.
    std::function<void(double startTime, double endTime)> onTimeUpdate;

    [[nodiscard]] const project::TimelineZoomGroup& zoomGroup() const { return m_scene; }
    [[nodiscard]] std::ptrdiff_t index() const { return m_index; }
    [[nodiscard]] double previousEndTime() const { return m_previousEndTime; }
    [[nodiscard]] double nextStartTime() const { return m_nextStartTime; }
    [[nodiscard]] double blockWidth() const;
    [[nodiscard]] double startX() const;
    [[nodiscard]] double endX() const { return startX() + blockWidth(); }
    [[nodiscard]] bool isSelected() const { return m_isSelected; }
    [[nodiscard]] bool isLongPressed() const { return m_isLongPressed; }
    [[nodiscard]] bool isDragging() const { return m_drag.isDragging(); }
    [[nodiscard]] bool isFloating() const { return m_animationTimer.isActive(); }
    [[nodiscard]] double verticalOffset() const { return m_verticalOffset; }
    [[nodiscard]] double animationPhase() const { return m_animationPhase; }
    [[nodiscard]] ResizeHandle* leftHandle() const { return m_leftHandle; }
    [[nodiscard]] ResizeHandle* rightHandle() const { return m_rightHandle; }
    // The bar where it is drawn now, in the view's coordinates.
    [[nodiscard]] QRectF barRect() const;
    // The fill: the accent at 0.8, at 0.3 for a disabled block.
    [[nodiscard]] QColor blockColor() const;

    // A new menu for this block, as a secondary click opens it.
    [[nodiscard]] ZoomBlockMenu* makeMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setLongPressed(bool pressed);
    void setDragging(bool dragging);
    void selectionMayHaveChanged();
    void startFloatAnimation();
    void stopFloatAnimation();
    void floatTick();
    void placeHandles();
    void updateCursor();
    // The pointer in the bar's own coordinates (origin at the block's start).
    [[nodiscard]] QPointF ownPosition(const QMouseEvent* event) const;

    TimelineViewModel& m_viewModel;
    project::TimelineZoomGroup m_scene;
    double m_trackContentHeight = 0;
    double m_trackHeight = 0;
    double m_previousEndTime = 0;
    double m_nextStartTime = 0;
    std::ptrdiff_t m_index = 0;

    bool m_isSelected = false;
    bool m_isLongPressed = false;
    // The press on the bar and the move it becomes; the floating follows
    // its dragging through setDragging.
    PointerDrag m_drag{kMinimumDragDistance};
    bool m_isDragging = false;
    double m_verticalOffset = 0;
    double m_animationPhase = 0;
    QTimer m_animationTimer;
    // The offset as drawn: the floating's value, or easing back to 0.
    double m_drawnOffset = 0;
    QVariantAnimation m_settle;
    double m_exactLeft = 0; // the view's left edge in the row, before rounding

    ResizeHandle* m_leftHandle;
    ResizeHandle* m_rightHandle;
};

} // namespace daderuz::ui::timeline
