// The area selector's surface: it fills the overlay over one display, shows
// the selection (the screen dimmed around it, a dashed accent border on its
// edge, eight handle dots), lets the user draw, move and resize it with
// the pointer (AreaSelectorGeometry), owns the area control bar and keeps it
// beside the selection, and publishes every new selection in
// selectedScreenArea.
//
// The first selection is the initial size centred on the display, or the
// display's entry of "savedArea" (keyed by the display's output name) when
// that entry is sound. Every release of the pointer writes the selection
// back under the display's name, keeping the other displays' entries.
//
// Where no compositor runs the overlay cannot be translucent: it is then
// shaped to its border and handles (no dimming) and the screen beneath stays
// visible. An invisible input window of the platform (PointerCatcher) then
// covers the display, leaving the strip free, and takes the presses, so
// drawing, moving and resizing work as with a compositor and nothing beneath
// receives them; only while it cannot be had does a press on the border move
// the selection, as its inside cannot be pressed. It lets go from the press on
// the strip's record button, before the recording has started, so that no
// press of the user's is swallowed while the start runs. Either way the border lies
// outside the selected area.
//
// The pointer's cursor follows the hit test until "RecordingStarted" and
// again after "RecordingStopProcessing" or "RecordingCanceled". During the
// recording (the overlay lets clicks through) the faint fill inside the
// selection is left out.
//
// Main thread only.
#pragma once

#include "base/NotificationCenter.h"
#include "ui/recording/AreaControlBar.h"
#include "ui/recording/AreaSelectorGeometry.h"
#include "platform/PointerCatcher.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace daderuz::ui {

class ScreenAreaSelectorView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kInitialWidth = 600;
    static constexpr double kInitialHeight = 450;

    ScreenAreaSelectorView(QSizeF initialSize, bool shaped, QWidget* parent);
    ~ScreenAreaSelectorView() override;

    // Makes the area control bar and registers it as "areaSelectorPanel".
    void setupControlBarWindow(AreaDevices devices = AreaDevices::shared(),
                               AreaRecordingStarter starter = engineAreaRecordingStarter());
    // Brings the bar to the front, once it stands beside the selection.
    void showControlBarWindow();
    // Centres the initial size, then restores the display's saved area.
    void placeFirstSelection();

    // Sets the selection: repaints, publishes it, feeds the bar its size and places the bar.
    void setSelection(const QRectF& selection);
    [[nodiscard]] std::optional<QRectF> selection() const { return m_geometry.selection; }
    [[nodiscard]] const AreaSelectorGeometry& geometry() const { return m_geometry; }
    [[nodiscard]] int64_t areaWidth() const { return m_areaWidth; }
    [[nodiscard]] int64_t areaHeight() const { return m_areaHeight; }
    [[nodiscard]] bool allowCursorChange() const { return m_allowCursorChange; }
    [[nodiscard]] bool isShaped() const { return m_shaped; }
    [[nodiscard]] AreaControlBarWindow* controlBarWindow() const { return m_controlBarWindow; }

    // The bar's resize callback: a typed size or a ratio, fitted to the screen.
    void handleControlBarResize(int64_t width, int64_t height, std::optional<double> ratio);
    void handleRecordingStarted() { m_allowCursorChange = false; }
    void handleRecordingStopped() { m_allowCursorChange = true; }

    // The region the shaped overlay keeps: border and handles (widget coordinates).
    [[nodiscard]] QRegion shapeRegion() const;
    // Shapes the shaped overlay's window to shapeRegion(); nothing otherwise.
    void updateShape();
    // The shaped overlay's input window over the display, made when shown,
    // gone when hidden; nothing with a compositor.
    void startCatchingPointer();
    void stopCatchingPointer();
    [[nodiscard]] bool catchesPointer() const { return m_catcher != nullptr; }
    [[nodiscard]] platform::PointerCatcher* pointerCatcher() const { return m_catcher.get(); }

protected:
    // Keeps the pointer catcher's hole on the strip wherever the strip is
    // really shown (the window manager may place it after our move).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QPointF toView(QPointF widgetPoint) const;
    [[nodiscard]] QRectF toWidget(const QRectF& viewRect) const;
    // The view's rectangle in screen coordinates (model: points, y up); none
    // when the overlay is on no screen.
    [[nodiscard]] std::optional<QRectF> toScreen(const QRectF& viewRect) const;
    [[nodiscard]] std::optional<double> ratio() const;
    void updateControlBarPosition();
    void saveSelectedArea();
    // The pointer's steps, from Qt's events or the input window (widget coordinates).
    void pressAt(QPointF widgetPoint);
    void dragTo(QPointF widgetPoint);
    void releasePointer();
    void handleCaught(const platform::CaughtPointerEvent& event);
    void updateCatcherHoles();

    AreaSelectorGeometry m_geometry;
    QSizeF m_size;
    bool m_shaped;
    int64_t m_areaWidth = 600;
    int64_t m_areaHeight = 450;
    bool m_allowCursorChange = true;
    QPointer<AreaControlBarWindow> m_controlBarWindow;
    std::unique_ptr<platform::PointerCatcher> m_catcher;
};

} // namespace daderuz::ui
