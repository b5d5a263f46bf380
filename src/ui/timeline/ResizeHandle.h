// The grip at the left or right edge of a zoom block: dragging it trims the
// block. It turns the horizontal pointer movement into a new time for its
// edge, keeps that between the bounds its owner gives, and reports it; it
// changes no block itself.
//
// A 12-point-wide hit area `height` tall with a 3-point grip in its middle,
// white when the owner marks it hovered and half white otherwise, and the
// left-right resize cursor. A drag starts once the pointer has moved 10
// points from the press; its first change selects the block, and every
// change (also one that gives the same time) reports
//   clamp(currentTime + dx ÷ (scale × 100)) to [minTime, maxTime]
// (the upper bound is applied first, so minTime wins when the bounds cross),
// dx measured in the handle's own coordinates from where the drag began.
// The owner passes the edge's time anew after each report and moves the
// handle with the edge, so dx is the distance between the pointer and the
// point where it grabbed the edge. The end of a drag reports nothing.
//
// The view model must outlive the handle. Main thread only.
#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>

namespace daderuz::ui::timeline {

class TimelineViewModel;

// A left-button press that becomes a drag once the pointer has gone
// `minimumDistance` points from where it went down; the drag's start is the
// press's location. Shared by the blocks and their handles.
class PointerDrag {
public:
    enum class Step { none, started, moved };

    explicit PointerDrag(double minimumDistance) : m_minimumDistance(minimumDistance) {}

    void press(QPointF at)
    {
        m_isPressed = true;
        m_pressLocation = at;
    }
    // `none` while no press is held or the pointer is still within reach;
    // `started` on the move that begins the drag, `moved` on later ones.
    [[nodiscard]] Step move(QPointF at);
    // Ends the press; true when it had become a drag.
    bool release();

    [[nodiscard]] bool isPressed() const { return m_isPressed; }
    [[nodiscard]] bool isDragging() const { return m_isDragging; }
    [[nodiscard]] QPointF startLocation() const { return m_startLocation; }

private:
    double m_minimumDistance;
    bool m_isPressed = false;
    bool m_isDragging = false;
    QPointF m_pressLocation;
    QPointF m_startLocation;
};

// The edge time a drag of `dx` points asks for, at `scale`, kept in bounds.
[[nodiscard]] double resizedEdgeTime(double currentTime, double dx, double scale, double minTime, double maxTime);

class ResizeHandle final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 12;
    static constexpr double kGripWidth = 3;
    static constexpr double kMinimumDragDistance = 10;

    ResizeHandle(TimelineViewModel& viewModel, bool isLeft, QWidget* parent = nullptr);

    // What the owner passes on every layout: the edge's current time, the
    // hit area's height, the bounds of a new time and the block's index in
    // the scene's `scenes`.
    void setValues(double currentTime, double height, double minTime, double maxTime, std::ptrdiff_t index);
    // Centres the handle on (x, y) of its parent; fractions are kept for the
    // drag's arithmetic.
    void placeAt(double centerX, double centerY);

    // The owner's hover flag for this handle.
    [[nodiscard]] bool isHovered() const { return m_isHovered; }
    void setHovered(bool hovered);

    [[nodiscard]] bool isLeft() const { return m_isLeft; }
    [[nodiscard]] bool isDragging() const { return m_drag.isDragging(); }
    [[nodiscard]] double currentTime() const { return m_currentTime; }
    [[nodiscard]] double minTime() const { return m_minTime; }
    [[nodiscard]] double maxTime() const { return m_maxTime; }

    // Receives each new edge time.
    std::function<void(double time)> onTimeUpdate;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A handle taken away mid-drag (its block grew too narrow) ends the drag.
    void hideEvent(QHideEvent* event) override;

private:
    // The pointer in the handle's own coordinates, with the fraction of its
    // place that whole-pixel widget positions drop.
    [[nodiscard]] QPointF ownPosition(const QMouseEvent* event) const;

    TimelineViewModel& m_viewModel;
    const bool m_isLeft;
    bool m_isHovered = false;
    PointerDrag m_drag{kMinimumDragDistance};
    double m_currentTime = 0;
    double m_height = 0;
    double m_minTime = 0;
    double m_maxTime = 0;
    std::ptrdiff_t m_index = 0;
    QPointF m_exactTopLeft; // in the parent's coordinates
};

} // namespace daderuz::ui::timeline
