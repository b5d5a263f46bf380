/*
 * Builds the background sidebar panel: a row of type buttons, a slot for the picker of the chosen
 * type, and three style sliders. Every control sends its change to the document as a request. The
 * panel's watches on backgroundType, elevation, cornerRadius and scale then update the matching
 * part. showKind() marks the selected type button and replaces the picker whenever the type
 * changes. BackgroundTypeButton draws its own rounded plate and text, sized from the localized
 * title.
 */
#include "ui/editor/BackgroundPanelView.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/BackgroundPickers.h"
#include "ui/editor/EditorDocument.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace daderuz::ui {

using project::BackgroundType;
using project::SceneSetting;

namespace {
// Space on each side of a type button's title, used by sizeHint().
constexpr int kTypePadding = 6;
} // namespace

// ---- BackgroundTypeButton

BackgroundTypeButton::BackgroundTypeButton(BackgroundType type, QWidget* parent) : SelectableButton(parent), m_type(type)
{
    setFont(pixelFont(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text depends on the language and the size hint depends on the text, so the layout is
    // told to recompute after each change.
    project::LanguageManager::observeLanguage(this, [this] {
        setText(project::localized(QString::fromLatin1(titleKey(m_type))));
        updateGeometry();
    });
}

const char* BackgroundTypeButton::titleKey(BackgroundType type)
{
    switch (type) {
    case BackgroundType::wallpaper: return "background_type_wallpaper";
    case BackgroundType::gradient: return "background_type_gradient";
    case BackgroundType::color: return "background_type_color";
    }
    // Reached only for a value outside the three enumerators, and gives an empty key.
    return "";
}

QSize BackgroundTypeButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A title 60 pixels wide in a font 16 pixels high asks for 72 × 28.
    return {metrics.horizontalAdvance(text()) + 2 * kTypePadding, metrics.height() + 2 * kTypePadding};
}

void BackgroundTypeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selected wins over hovered, and both win over the faint window-coloured plate.
    QColor plate = colors::withAlpha(sidebar::windowBackground(), 0.5);
    if (isSelected())
        plate = colors::withAlpha(colors::accentGreen(), 0.2);
    else if (isHovered())
        plate = colors::withAlpha(colors::systemGray(), 0.2);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, plate);
    // The accent marks the title of the selected button as well as its plate.
    p.setPen(isSelected() ? colors::accentGreen() : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- BackgroundPanelView

BackgroundPanelView::BackgroundPanelView(EditorDocument& document, QWidget* parent)
    : QWidget(parent), m_document(document), m_pickerSlot(new QVBoxLayout)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(sidebar::makeHeading("background"));

    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(8);
    kinds->setContentsMargins(0, 0, 0, 8);
    kinds->addStretch(1);
    // m_typeButtons is indexed by the enum's value, so showKind() can walk it alongside the types.
    for (BackgroundType type : project::kAllBackgroundTypes) {
        auto* button = new BackgroundTypeButton(type);
        m_typeButtons[static_cast<std::size_t>(type)] = button;
        kinds->addWidget(button);
        // A click only requests the type; the button's look changes when the watch on
        // backgroundType calls showKind().
        connect(button, &QAbstractButton::clicked, this, [this, type] { m_document.request<SceneSetting::backgroundType>(type); });
    }
    kinds->addStretch(1);
    column->addLayout(kinds);

    // The slot is a layout of its own, so showKind() can swap pickers without disturbing the
    // sliders after it.
    m_pickerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_pickerSlot);
    // The flexible space between picker and sliders keeps only its least
    // length inside the scrolling sidebar.
    column->addSpacing(8);

    using Binding = SidebarSliderRow::Binding;
    const auto& settings = m_document.settings();
    // Shadow runs from 0 to 1.5 and shows one decimal. Each reset puts back a fixed default,
    // except screen size, which returns to the document's initial scale.
    m_shadow = new SidebarSliderRow("shadow", 0, 1.5,
                                    Binding{
                                        .read = [&settings] { return settings.elevation.get(); },
                                        .write = [this](double v) { m_document.requestStyle<SceneSetting::elevation>(v); },
                                        .text = [](double v) { return sidebar::formatted("%.1f", v); },
                                        .reset = [this] { m_document.requestStyle<SceneSetting::elevation>(kDefaultElevation); },
                                    });
    m_cornerRadius = new SidebarSliderRow("corner_radius", 0, 100,
                                          Binding{
                                              .read = [&settings] { return settings.cornerRadius.get(); },
                                              .write = [this](double v) { m_document.requestStyle<SceneSetting::cornerRadius>(v); },
                                              .text = [](double v) { return sidebar::wholeNumberText(v); },
                                              .reset = [this] { m_document.requestStyle<SceneSetting::cornerRadius>(kDefaultCornerRadius); },
                                          });
    m_screenSize = new SidebarSliderRow("screen_size", 0.5, 1.0,
                                        Binding{
                                            .read = [&settings] { return settings.scale.get(); },
                                            .write = [this](double v) { m_document.requestStyle<SceneSetting::scale>(v); },
                                            .text = [](double v) { return sidebar::formatted("%.2f", v); },
                                            .reset = [this] { m_document.requestStyle<SceneSetting::scale>(m_document.initialScale()); },
                                        });
    column->addWidget(m_shadow);
    column->addWidget(m_cornerRadius);
    column->addWidget(m_screenSize);

    // Each watch refreshes only the row its setting feeds, while a type change rebuilds the
    // picker.
    m_watch.onChange(settings.backgroundType, [this] { showKind(); });
    m_watch.onChange(settings.elevation, [this] { m_shadow->refresh(); });
    m_watch.onChange(settings.cornerRadius, [this] { m_cornerRadius->refresh(); });
    m_watch.onChange(settings.scale, [this] { m_screenSize->refresh(); });
    // Run once so the buttons and the picker match the stored type from the start.
    showKind();
}

void BackgroundPanelView::showKind()
{
    const BackgroundType kind = m_document.settings().backgroundType.get();
    for (BackgroundTypeButton* button : m_typeButtons)
        button->setSelected(rawValue(button->type()) == rawValue(kind));
    // The previous picker is deleted before its replacement is added, so the slot holds one picker
    // at a time.
    delete m_picker;
    switch (kind) {
    case BackgroundType::wallpaper: m_picker = new WallpaperSelectorView(m_document); break;
    case BackgroundType::gradient: m_picker = new GradientSelectorView(m_document); break;
    case BackgroundType::color: m_picker = new SolidColorSelectorView(m_document); break;
    }
    m_pickerSlot->addWidget(m_picker);
}

} // namespace daderuz::ui
