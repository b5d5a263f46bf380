// The sidebar panel of the cursor tab: how the scene draws the recorded
// mouse cursor anew.
//
// From the top: the heading and the "Hide Cursor" switch; while the cursor
// is shown, the size (1 ... 8, "%.1f", Reset 2.0), the style row ("None"
// and one button per built-in style, EditorDocument::builtInCursorTypes, the forced
// one highlighted) and the rotation intensity (0 ... pi/2, shown in whole
// degrees computed in 32-bit arithmetic, Reset 0.39269906).
//
// Every control asks the editor's document: the hide switch hides the
// cursor or shows the right cursor node again; choosing a style (or None)
// sets the forced cursor type (the document prints "Updating cursor type to:
// <raw value>" or "Selecting none cursor" on standard output and redraws
// once more 0.2 s later). The size slider and the hide switch are the
// panel's own state, read from the settings when the panel is made.
//
// Main thread only. The document must outlive the panel.
#pragma once

#include "project/CursorType.h"
#include "ui/editor/SidebarControls.h"

#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>


namespace daderuz::ui {

class EditorDocument;

// A style's button: a 32-point rounded plate (faint green while it is the
// forced style) holding the style's picture fitted into 24 points, or the
// given symbol when there is no picture, and the caption below.
class CursorStyleButton : public SelectableButton {
    Q_OBJECT
public:
    static constexpr int kPlateSide = 32;

    CursorStyleButton(QImage picture, QString symbol, int symbolSide, QWidget* parent = nullptr);
    // What the plate shows: the symbol's name, or empty for a picture.
    [[nodiscard]] QString shownSymbol() const { return m_picture.isNull() ? m_symbol : QString(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    QString m_symbol;
    int m_symbolSide;
};

class CursorPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultScale = 2.0;
    static constexpr float kDefaultRotation = 0.39269906f;

    explicit CursorPanelView(EditorDocument& document, QWidget* parent = nullptr);

    // The whole degrees a rotation intensity shows as ("22°" for the default).
    [[nodiscard]] static QString rotationText(float radians);

    [[nodiscard]] double cursorScale() const { return m_cursorScale; }
    [[nodiscard]] bool isCursorHidden() const { return m_isCursorHidden; }

    [[nodiscard]] SidebarSwitch* hideSwitch() const { return m_hide; }
    // The size, style and rotation settings, hidden with the cursor.
    [[nodiscard]] QWidget* settings() const { return m_settings; }
    [[nodiscard]] SidebarSliderRow* sizeRow() const { return m_size; }
    [[nodiscard]] SidebarSliderRow* rotationRow() const { return m_rotation; }
    [[nodiscard]] CursorStyleButton* noneButton() const { return m_none; }
    // In the order of EditorDocument::builtInCursorTypes().
    [[nodiscard]] const std::vector<CursorStyleButton*>& styleButtons() const { return m_styles; }

    // What the controls do.
    void setCursorHidden(bool hidden);
    void setCursorScale(double scale);
    void chooseStyle(std::optional<project::CursorType> type);

private:
    void refresh();

    EditorDocument& m_document;
    double m_cursorScale;
    bool m_isCursorHidden;
    SidebarSwitch* m_hide;
    QWidget* m_settings;
    SidebarSliderRow* m_size = nullptr;
    SidebarSliderRow* m_rotation = nullptr;
    CursorStyleButton* m_none = nullptr;
    std::vector<CursorStyleButton*> m_styles;
    SceneWatch m_watch;
};

} // namespace daderuz::ui
