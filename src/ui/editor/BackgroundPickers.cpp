/*
 * Builds the swatch buttons and the fixed-height grids for picking a wallpaper, a gradient preset
 * or a solid colour. Each swatch subclass paints only its picture through paintPicture.
 * BackgroundSwatch::paintEvent clips that picture to a rounded square and then draws the outline,
 * whose colour follows the selected state. Each selector constructor turns one preset table into
 * swatches and passes them to setSwatches. setSwatches connects each click to a style request on
 * the document, outlines the swatch that matches the stored name, and outlines again whenever that
 * name changes. The outline here follows the watched setting, not the click handler.
 */
#include "ui/editor/BackgroundPickers.h"

#include "scene/BackgroundPresets.h"
#include "scene/WallpaperCache.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/EditorDocument.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace daderuz::ui {

namespace {

constexpr double kCornerRadius = 8;
constexpr double kOutlineWidth = 2;

// Copies with an explicit length, so a string_view that does not end in a null terminator still
// converts exactly.
QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

QString wallpaperThumbnailResource(const QString& imageName)
{
    // For example, "custom_1_preview" becomes ":/wallpapers/custom_1_preview.webp".
    return QStringLiteral(":/wallpapers/") + imageName + QStringLiteral(".webp");
}

// ---- swatches

BackgroundSwatch::BackgroundSwatch(std::string entry, QWidget* parent)
    : SelectableButton(parent), m_entry(std::move(entry))
{
    setFixedSize(kSide, kSide);
}

void BackgroundSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(rect());
    QPainterPath clip;
    clip.addRoundedRect(square, kCornerRadius, kCornerRadius);
    // The clip applies only between save and restore, so the outline drawn afterwards is not
    // clipped.
    p.save();
    p.setClipPath(clip);
    paintPicture(p, square);
    p.restore();
    // The outline lies inside the square, so no part of it is cut off.
    const double inset = kOutlineWidth / 2;
    // The radius shrinks by the same inset (8 becomes 7), so the stroke stays concentric with the
    // clipped picture's rounded corners.
    QPen outline(isSelected() ? colors::accentGreen() : colors::systemGray(), kOutlineWidth, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
    outline.setMiterLimit(10);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(square.adjusted(inset, inset, -inset, -inset), kCornerRadius - inset, kCornerRadius - inset);
}

WallpaperPreviewView::WallpaperPreviewView(const QString& imageName, std::string entry, QWidget* parent)
    : BackgroundSwatch(std::move(entry), parent)
{
    QFile file(wallpaperThumbnailResource(imageName));
    // A missing resource leaves m_thumbnail null, and paintPicture then fills the square grey.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The image is decoded at device pixels so that it stays sharp on dense screens: 40 points at
    // a ratio of 2 gives 80 pixels, and ceil rounds a fractional result up (at a ratio of 1.25, 40
    // points gives 50 pixels).
    const int pixels = static_cast<int>(std::ceil(kSide * devicePixelRatioF()));
    auto picture = scene::WallpaperCache::decodeFitted(file.readAll(), QSize(pixels, pixels));
    if (picture)
        m_thumbnail = std::move(*picture);
}

void WallpaperPreviewView::paintPicture(QPainter& painter, const QRectF& square)
{
    if (m_thumbnail.isNull())
        painter.fillRect(square, colors::systemGray());
    else
        painter.drawImage(square, m_thumbnail);
}

GradientPreviewView::GradientPreviewView(scene::GradientStyle style, QWidget* parent)
    : BackgroundSwatch(style.styleName(), parent), m_style(std::move(style))
{
}

void GradientPreviewView::paintPicture(QPainter& painter, const QRectF& square)
{
    // Stops are stored on a 0 to 100 scale. Dividing by 100 and clamping maps 50 to 0.5 and
    // anything above 100 to 1.0.
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    for (const scene::GradientColor& stop : m_style.colors)
        gradient.setColorAt(std::clamp(stop.stop / 100, 0.0, 1.0),
                            QColor::fromRgbF(static_cast<float>(stop.color.red), static_cast<float>(stop.color.green),
                                             static_cast<float>(stop.color.blue)));
    painter.fillRect(square, gradient);
}

SolidColorPreviewView::SolidColorPreviewView(const std::string& color, QWidget* parent)
    : BackgroundSwatch(color, parent)
{
}

void SolidColorPreviewView::paintPicture(QPainter& painter, const QRectF& square)
{
    // The swatch's entry is the colour text itself, so the same string is both the shown colour
    // and the name that is compared with the stored setting.
    painter.fillRect(square, colors::fromHex(toQString(entry())));
}

// ---- the grid

BackgroundSelectorView::BackgroundSelectorView(int height, QWidget* parent) : QScrollArea(parent)
{
    setFixedHeight(height);
    setFrameShape(QFrame::NoFrame);
    // Both scroll bars are off, so content taller than the fixed height can only be reached by
    // scrolling the viewport.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid widget stretches to the viewport's width. The auto-fill flags stay off so the
    // sidebar behind it shows through.
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

int BackgroundSelectorView::rowCount() const
{
    // Multiplying by 0.25 and rounding up gives one row per four swatches: 9 swatches give 2.25,
    // which becomes 3 rows, and 0 swatches give 0 rows.
    return static_cast<int>(std::ceil(static_cast<double>(m_swatches.size()) * 0.25));
}

template <project::SceneSetting S>
void BackgroundSelectorView::setSwatches(std::vector<BackgroundSwatch*> swatches, EditorDocument& document)
{
    // The lambda below keeps this reference to the document's published value, which is why the
    // document must outlive the picker.
    const base::Published<std::string>& storedName = document.settings().published<S>();
    m_swatches = std::move(swatches);
    for (BackgroundSwatch* swatch : m_swatches)
        connect(swatch, &QAbstractButton::clicked, this,
                [&document, entry = swatch->entry()] { document.requestStyle<S>(entry); });
    // Outlines the swatch once now; after this, the watch keeps the outline in step with every
    // change to the stored name.
    select(storedName.get());
    m_watch.onChange(storedName, [this, &storedName] { select(storedName.get()); });
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(grid);
    rows->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    rows->setSpacing(kSpacing);
    for (int r = 0; r < rowCount(); ++r) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kSpacing);
        for (int c = 0; c < kColumns; ++c) {
            const auto index = static_cast<std::size_t>(r * kColumns + c);
            // The bounds check handles a short last row: with 6 swatches, row 1 adds only indices
            // 4 and 5.
            if (index < m_swatches.size())
                row->addWidget(m_swatches[index], 0, Qt::AlignTop);
        }
        // The trailing stretch keeps the swatches of a partly filled row at the left.
        row->addStretch(1);
        rows->addLayout(row);
    }
    rows->addStretch(1);
    // The scroll area takes ownership of the grid, and through the grid's layouts the swatches
    // become its children.
    setWidget(grid);
}

void BackgroundSelectorView::select(const std::string& name)
{
    // This is an exact text comparison, so a name that matches no preset leaves every swatch
    // unselected.
    for (BackgroundSwatch* swatch : m_swatches)
        swatch->setSelected(swatch->entry() == name);
}

WallpaperSelectorView::WallpaperSelectorView(EditorDocument& document, QWidget* parent)
    : BackgroundSelectorView(kHeight, parent)
{
    std::vector<BackgroundSwatch*> swatches;
    for (std::string_view name : scene::wallpaperPresets())
        swatches.push_back(new WallpaperPreviewView(toQString(name) + QStringLiteral("_preview"), std::string(name)));
    setSwatches<project::SceneSetting::wallpaperName>(std::move(swatches), document);
}

GradientSelectorView::GradientSelectorView(EditorDocument& document, QWidget* parent)
    : BackgroundSelectorView(kHeight, parent)
{
    std::vector<BackgroundSwatch*> swatches;
    for (const scene::GradientStyle& style : scene::gradientPresets())
        swatches.push_back(new GradientPreviewView(style));
    setSwatches<project::SceneSetting::gradientStyleName>(std::move(swatches), document);
}

SolidColorSelectorView::SolidColorSelectorView(EditorDocument& document, QWidget* parent)
    : BackgroundSelectorView(kHeight, parent)
{
    std::vector<BackgroundSwatch*> swatches;
    for (std::string_view color : scene::solidColorPresets())
        swatches.push_back(new SolidColorPreviewView(std::string(color)));
    setSwatches<project::SceneSetting::solidColorName>(std::move(swatches), document);
}

} // namespace daderuz::ui
