// The sidebar panel of the background tab: how the recorded screen sits on
// its background.
//
// From the top: the heading; the three kind buttons (Wallpaper, Gradient,
// Color), the scene's current kind highlighted; the picker of that kind
// only (BackgroundPickers.h), replaced at once when the kind changes; and
// three slider rows:
//   Shadow         elevation      0 ... 1.5   "%.1f"               Reset 0.3
//   Corner Radius  corner radius  0 ... 100   fraction cut off     Reset 10
//   Screen Size    scale          0.5 ... 1.0 "%.2f"               Reset 0.85 for a
//                                             screen recording, else 0.8
// A kind button asks the editor's document for the backgroundType; every
// movement of a slider and every reset is one style request with that one
// value. The panel keeps nothing of its own: all it shows comes from the
// settings and follows them.
//
// Main thread only. The document must outlive the panel.
#pragma once

#include "project/BackgroundType.h"
#include "ui/editor/SidebarControls.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QVBoxLayout;

namespace daderuz::ui {

class EditorDocument;

// A kind's button: its name on a rounded plate; green text on a faint green
// plate while selected, a grey plate while hovered.
class BackgroundTypeButton : public SelectableButton {
    Q_OBJECT
public:
    BackgroundTypeButton(project::BackgroundType type, QWidget* parent = nullptr);

    [[nodiscard]] project::BackgroundType type() const { return m_type; }
    [[nodiscard]] QSize sizeHint() const override;

    // The localisation key of a kind's name.
    [[nodiscard]] static const char* titleKey(project::BackgroundType type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    project::BackgroundType m_type;
};

class BackgroundPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultElevation = 0.3;
    static constexpr double kDefaultCornerRadius = 10;

    explicit BackgroundPanelView(EditorDocument& document, QWidget* parent = nullptr);

    [[nodiscard]] BackgroundTypeButton* typeButton(project::BackgroundType type) const
    {
        return m_typeButtons.at(static_cast<std::size_t>(type));
    }
    // The picker of the current kind.
    [[nodiscard]] QWidget* picker() const { return m_picker; }
    [[nodiscard]] SidebarSliderRow* shadowRow() const { return m_shadow; }
    [[nodiscard]] SidebarSliderRow* cornerRadiusRow() const { return m_cornerRadius; }
    [[nodiscard]] SidebarSliderRow* screenSizeRow() const { return m_screenSize; }
    // Given by the sidebar ("Classic"); nothing depends on it.
    [[nodiscard]] const QString& selectedWallpaperType() const { return m_selectedWallpaperType; }

private:
    void showKind();

    EditorDocument& m_document;
    QString m_selectedWallpaperType = QStringLiteral("Classic");
    std::array<BackgroundTypeButton*, 3> m_typeButtons{};
    QVBoxLayout* m_pickerSlot;
    QPointer<QWidget> m_picker;
    SidebarSliderRow* m_shadow;
    SidebarSliderRow* m_cornerRadius;
    SidebarSliderRow* m_screenSize;
    SceneWatch m_watch;
};

} // namespace daderuz::ui
