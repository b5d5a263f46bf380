// The sidebar panel of the camera tab: how the recorded camera picture lies
// over the screen video.
//
// From the top: the heading and the "Hide Camera" switch. While the project
// has a camera overlay and it is shown, below them: the size (0.1 ... 1.0,
// shown as a whole percentage computed in 32-bit arithmetic, Reset 0.3), the
// "Follow Video Zoom" switch, the corner radius (0 ... 60, Reset 20), the five
// shape buttons, the 3 x 3 position dots and the "Horizontal Mirror" switch.
// Without a camera overlay it says "No Camera Recording" instead; with the
// camera hidden nothing follows the switch.
//
// Every control asks the editor's document for its setting at once. The
// corner radius slider and the highlighted shape are the panel's own state,
// read from the settings when the panel is made (a stored shape name outside
// the five shows `vertical`); a shape press asks for the shape, which the
// document applies and then re-places the overlay for its new width.
//
// Main thread only. The document must outlive the panel.
#pragma once

#include "project/CameraPosition.h"
#include "project/CameraShape.h"
#include "ui/editor/SidebarControls.h"

#include <QWidget>

#include <array>

class QLabel;


namespace daderuz::ui {

class EditorDocument;

// A shape's button: its symbol on a 32-point rounded plate, blue while selected.
class CameraShapeButton : public SelectableButton {
    Q_OBJECT
public:
    CameraShapeButton(project::CameraShape shape, QWidget* parent = nullptr);
    [[nodiscard]] project::CameraShape shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    project::CameraShape m_shape;
};

// One of the nine position dots: a 24-point circle, blue while selected.
class CameraPositionDot : public SelectableButton {
    Q_OBJECT
public:
    CameraPositionDot(project::CameraPosition::Position position, QWidget* parent = nullptr);
    [[nodiscard]] project::CameraPosition::Position position() const { return m_position; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    project::CameraPosition::Position m_position;
};

class CameraPanelView : public QWidget {
    Q_OBJECT
public:
    using CameraShape = project::CameraShape;
    using Position = project::CameraPosition::Position;

    static constexpr float kDefaultHeightRatio = 0.3f;
    static constexpr double kDefaultCornerRadius = 20;

    explicit CameraPanelView(EditorDocument& document, QWidget* parent = nullptr);

    [[nodiscard]] static const char* symbolName(CameraShape shape);
    // The shape a stored name stands for in the panel: `vertical` for a name
    // outside the five.
    [[nodiscard]] static CameraShape shownShape(std::string_view storedName);

    [[nodiscard]] CameraShape selectedShape() const { return m_selectedShape; }
    [[nodiscard]] double roundness() const { return m_roundness; }

    [[nodiscard]] SidebarSwitch* hideSwitch() const { return m_hide; }
    // Null without a camera overlay.
    [[nodiscard]] QWidget* settings() const { return m_settings; }
    // Null with a camera overlay.
    [[nodiscard]] QLabel* noCameraText() const { return m_noCamera; }
    [[nodiscard]] SidebarSliderRow* sizeRow() const { return m_size; }
    [[nodiscard]] SidebarSwitch* followZoomSwitch() const { return m_followZoom; }
    [[nodiscard]] SidebarSliderRow* cornerRadiusRow() const { return m_cornerRadius; }
    [[nodiscard]] CameraShapeButton* shapeButton(CameraShape shape) const
    {
        return m_shapeButtons.at(static_cast<std::size_t>(shape));
    }
    [[nodiscard]] CameraPositionDot* positionDot(Position position) const
    {
        return m_positionDots.at(static_cast<std::size_t>(position));
    }
    [[nodiscard]] SidebarSwitch* mirrorSwitch() const { return m_mirror; }

    // What the controls do.
    void chooseShape(CameraShape shape);
    void setRoundness(double radius);

private:
    QWidget* makeSettings();
    void refresh();

    EditorDocument& m_document;
    double m_roundness;
    CameraShape m_selectedShape;
    SidebarSwitch* m_hide;
    QWidget* m_settings = nullptr;
    QLabel* m_noCamera = nullptr;
    SidebarSliderRow* m_size = nullptr;
    SidebarSwitch* m_followZoom = nullptr;
    SidebarSliderRow* m_cornerRadius = nullptr;
    std::array<CameraShapeButton*, 5> m_shapeButtons{};
    std::array<CameraPositionDot*, 9> m_positionDots{};
    SidebarSwitch* m_mirror = nullptr;
    SceneWatch m_watch;
};

} // namespace daderuz::ui
