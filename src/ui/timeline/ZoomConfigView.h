// The zoom panel: edits one zoom block of the project while it is selected
// on the timeline. From top to bottom: a back button (clears the timeline's
// block selection, so the editor shows its style sidebar again); the "auto" /
// "manual" mode buttons; in manual mode the focus canvas (PreviewCanvas, 200
// points high) on which a drag fixes the point the block zooms into; the
// "Zoom: 2.0x" label, the presets 1x, 1.5x, 2x and 3x and a continuous slider
// from 1 to 4. Every change goes at once to the editor's document, which
// applies it, redraws the preview once and announces it once; there is
// nothing to confirm or cancel.
//
// Edits, one request of the document per gesture step:
//   - zoom: a preset or a slider step (updateZoom) asks for the block's zoom
//     (requestZoomBlockZoom). Loading a block only shows its zoom: choosing a
//     block is no edit.
//   - mode: a mode button applies its mode one main-loop turn after the tap
//     (requestZoomBlockManual); no point is written.
//   - focus: every step of a canvas drag asks for the point in video pixels
//     (requestZoomBlockFocus).
// The scene recomputes the camera path 0.3 s after the last of these.
//
// The block is named by its index in the document's zoom blocks: that of the
// timeline's selected block (TimelineViewModel::selectedZoomGroupIndex),
// followed whenever the selection or the block list changes, so an edit
// never lands on a block that only took the selected one's place. The panel
// loads the block's settings when it comes on screen and whenever its index
// changes while it is shown; an index that names no block (nothing selected,
// or the selected block is gone) then clears the selection. While the index
// names no block the panel shows "Invalid scene index" in red in place of
// its controls. The panel's mode, focus point and zoom outlive a change of
// block (an automatic block keeps the last point).
//
// Made by the editor window with its TimelineViewModel (which gives the
// document and the selection); the model and its document must outlive the
// panel. The
// panel clears the selection from inside its own handlers (the back button,
// loading an index that names no block): a host that removes the panel when
// the selection is cleared must do so with deleteLater(). Main thread only.
#pragma once

#include "base/ObserverList.h"
#include "ui/timeline/ZoomModeButton.h"

#include <QPointF>
#include <QWidget>

#include <array>
#include <cstddef>

class QLabel;
class QPushButton;
class QSlider;

namespace daderuz::ui::timeline {

class PreviewCanvas;
class TimelineViewModel;

class ZoomConfigView : public QWidget {
    Q_OBJECT
public:
    using ZoomMode = timeline::ZoomMode;

    static constexpr int kSpacing = 12;
    static constexpr int kCanvasHeight = 200;
    static constexpr double kCanvasCornerRadius = 8;
    static constexpr double kControlPointSize = 16;
    static constexpr double kCrosshairLength = 12;
    static constexpr double kCrosshairWidth = 1;
    static constexpr float kInitialZoom = 2.0f;
    static constexpr const char* kInvalidIndexText = "Invalid scene index";

    explicit ZoomConfigView(TimelineViewModel& timelineViewModel, QWidget* parent = nullptr);
    ~ZoomConfigView() override;

    // The edited block's index; -1 while no block is selected.
    [[nodiscard]] std::ptrdiff_t selectedIndex() const { return m_selectedIndex; }

    [[nodiscard]] ZoomMode mode() const { return m_mode; }
    [[nodiscard]] QPointF controlPoint() const { return m_controlPoint; } // normalised
    [[nodiscard]] float zoom() const { return m_zoom; }
    // True while the index names a block of the project.
    [[nodiscard]] bool isValidIndex() const;

    // Takes the settings of the block at `index` into the panel, or clears the
    // selection when the index names no block.
    void loadZoomSettings(std::ptrdiff_t index);
    void updateZoom(float value);
    // What a mode button's tap leads to, one main-loop turn later.
    void setMode(ZoomMode mode);
    // The canvas's report of a new point, in video pixels.
    void updateScalePoint(double x, double y);

    // The parts, for the editor's layout and for tests.
    [[nodiscard]] ZoomConfigBackButton* backButton() const { return m_backButton; }
    [[nodiscard]] ZoomModeButton* modeButton(ZoomMode mode) const;
    [[nodiscard]] PreviewCanvas* canvas() const { return m_canvas; }
    [[nodiscard]] QLabel* zoomLabel() const { return m_zoomLabel; }
    [[nodiscard]] QPushButton* presetButton(std::size_t i) const { return m_presetButtons.at(i); }
    [[nodiscard]] QSlider* slider() const { return m_slider; }
    [[nodiscard]] QLabel* invalidIndexLabel() const { return m_invalidIndexLabel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The selected block's current index (-1 for none); a change loads it
    // while the panel is shown.
    void followSelection();
    // Shows `value` (within 1 to 4; not a number is ignored); writes nothing.
    void setZoomState(float value);
    void refresh();
    void retranslate();

    TimelineViewModel& m_model;
    std::ptrdiff_t m_selectedIndex = -1;
    ZoomMode m_mode = ZoomMode::automatic;
    QPointF m_controlPoint{0.5, 0.5};
    float m_zoom = kInitialZoom;

    ZoomConfigBackButton* m_backButton;
    QWidget* m_controls;
    std::array<ZoomModeButton*, 2> m_modeButtons{};
    PreviewCanvas* m_canvas = nullptr;
    QLabel* m_zoomLabel;
    std::array<QPushButton*, 4> m_presetButtons{};
    QSlider* m_slider;
    QLabel* m_invalidIndexLabel;
    base::ObserverId m_scenesObserver = 0;
};

} // namespace daderuz::ui::timeline
