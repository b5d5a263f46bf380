// The three pickers of the background panel, one per background kind: the
// built-in wallpapers (WallpaperSelectorView), the gradient presets
// (GradientSelectorView) and the solid colours (SolidColorSelectorView).
//
// Each shows its preset table (scene/BackgroundPresets.h) as 40-point
// swatches, four to a row 8 points apart, in a scroll area without scroll
// bars of a fixed height (96, 220, 220); a last row that is not full keeps
// its swatches at the left. The swatch whose name is, text for text, the
// scene's stored name of that kind is outlined in the accent colour (a
// colour stored in lower case, or a gradient that is no preset, outlines
// nothing). A click makes the swatch's entry the scene's background: one
// style request to the editor's document for the name setting of the
// picker's kind.
//
// Wallpaper swatches show the thumbnail resource ":/wallpapers/<name>_preview.webp"
// (made beside the wallpapers by tools/wallpapers/generate), read and
// decoded when the swatch is made; a thumbnail that is missing or does not
// decode shows grey.
//
// Main thread only. The document must outlive the pickers.
#pragma once

#include "project/SceneSettingsTable.h"
#include "scene/GradientStyle.h"
#include "ui/editor/SidebarControls.h"

#include <QImage>
#include <QScrollArea>

#include <string>
#include <vector>


namespace daderuz::ui {

class EditorDocument;

// One swatch: a picture on a 40-point square with rounded corners and a
// 2-point outline, green when selected, grey otherwise.
class BackgroundSwatch : public SelectableButton {
    Q_OBJECT
public:
    static constexpr int kSide = 40;

    // The name the picker compares with the scene's stored name.
    [[nodiscard]] const std::string& entry() const { return m_entry; }

protected:
    BackgroundSwatch(std::string entry, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    virtual void paintPicture(QPainter& painter, const QRectF& square) = 0;

private:
    std::string m_entry;
};

class WallpaperPreviewView : public BackgroundSwatch {
    Q_OBJECT
public:
    // `imageName`: the thumbnail resource's name ("custom_1_preview").
    WallpaperPreviewView(const QString& imageName, std::string entry, QWidget* parent = nullptr);
    // Null when the thumbnail could not be shown.
    [[nodiscard]] const QImage& thumbnail() const { return m_thumbnail; }

protected:
    void paintPicture(QPainter& painter, const QRectF& square) override;

private:
    QImage m_thumbnail;
};

class GradientPreviewView : public BackgroundSwatch {
    Q_OBJECT
public:
    explicit GradientPreviewView(scene::GradientStyle style, QWidget* parent = nullptr);

protected:
    // Corner to corner, whatever the style's angle.
    void paintPicture(QPainter& painter, const QRectF& square) override;

private:
    scene::GradientStyle m_style;
};

class SolidColorPreviewView : public BackgroundSwatch {
    Q_OBJECT
public:
    explicit SolidColorPreviewView(const std::string& color, QWidget* parent = nullptr);

protected:
    void paintPicture(QPainter& painter, const QRectF& square) override;
};

// What the three pickers share: the grid in its scroll area and the outline
// that follows the scene's stored name.
class BackgroundSelectorView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    static constexpr int kSpacing = 8;
    static constexpr int kPadding = 4;

    [[nodiscard]] const std::vector<BackgroundSwatch*>& swatches() const { return m_swatches; }
    // The number of grid rows: the entries ÷ 4, rounded up.
    [[nodiscard]] int rowCount() const;

protected:
    BackgroundSelectorView(int height, QWidget* parent);
    // Lays out the swatches in rows of four, outlines the one whose entry
    // `storedName` holds (now and after every change of it), and makes a
    // click ask `document` for setting S (the stored name) with the entry.
    template <project::SceneSetting S>
    void setSwatches(std::vector<BackgroundSwatch*> swatches, EditorDocument& document);

private:
    void select(const std::string& name);

    std::vector<BackgroundSwatch*> m_swatches;
    SceneWatch m_watch;
};

class WallpaperSelectorView : public BackgroundSelectorView {
    Q_OBJECT
public:
    static constexpr int kHeight = 96;
    explicit WallpaperSelectorView(EditorDocument& document, QWidget* parent = nullptr);
};

class GradientSelectorView : public BackgroundSelectorView {
    Q_OBJECT
public:
    static constexpr int kHeight = 220;
    explicit GradientSelectorView(EditorDocument& document, QWidget* parent = nullptr);
};

class SolidColorSelectorView : public BackgroundSelectorView {
    Q_OBJECT
public:
    static constexpr int kHeight = 220;
    explicit SolidColorSelectorView(EditorDocument& document, QWidget* parent = nullptr);
};

// The resource holding a wallpaper thumbnail named `imageName`.
[[nodiscard]] QString wallpaperThumbnailResource(const QString& imageName);

} // namespace daderuz::ui
