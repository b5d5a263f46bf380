#include "ui/editor/BackgroundPanelView.h"

#include "project/LanguageManager.h"
#include "scene/Scene3D.h"
#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/BackgroundPickers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace daderuz::ui {

using project::BackgroundType;

namespace {
constexpr int kTypePadding = 6;
} // namespace

// ---- BackgroundTypeButton

BackgroundTypeButton::BackgroundTypeButton(BackgroundType type, QWidget* parent) : SelectableButton(parent), m_type(type)
{
    setFont(pixelFont(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
    return "";
}

QSize BackgroundTypeButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kTypePadding, metrics.height() + 2 * kTypePadding};
}

void BackgroundTypeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor plate = colors::withAlpha(sidebar::windowBackground(), 0.5);
    if (isSelected())
        plate = colors::withAlpha(colors::accentGreen(), 0.2);
    else if (isHovered())
        plate = colors::withAlpha(colors::systemGray(), 0.2);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, plate);
    p.setPen(isSelected() ? colors::accentGreen() : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- BackgroundPanelView

BackgroundPanelView::BackgroundPanelView(scene::Scene3D& scene, QWidget* parent)
    : QWidget(parent), m_scene(scene), m_pickerSlot(new QVBoxLayout)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(sidebar::makeHeading("background"));

    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(8);
    kinds->setContentsMargins(0, 0, 0, 8);
    kinds->addStretch(1);
    for (BackgroundType type : project::kAllBackgroundTypes) {
        auto* button = new BackgroundTypeButton(type);
        m_typeButtons[static_cast<std::size_t>(type)] = button;
        kinds->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, type] { m_scene.backgroundType.set(type); });
    }
    kinds->addStretch(1);
    column->addLayout(kinds);

    m_pickerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_pickerSlot);
    // The flexible space between picker and sliders keeps only its least
    // length inside the scrolling sidebar.
    column->addSpacing(8);

    using Binding = SidebarSliderRow::Binding;
    m_shadow = new SidebarSliderRow("shadow", 0, 1.5,
                                    Binding{
                                        .read = [this] { return m_scene.elevation.get(); },
                                        .write = [this](double v) { m_scene.updateStyle(v, std::nullopt, std::nullopt, std::nullopt); },
                                        .text = [](double v) { return sidebar::formatted("%.1f", v); },
                                        .reset = [this] { m_scene.updateStyle(kDefaultElevation, std::nullopt, std::nullopt, std::nullopt); },
                                    });
    m_cornerRadius = new SidebarSliderRow("corner_radius", 0, 100,
                                          Binding{
                                              .read = [this] { return m_scene.cornerRadius.get(); },
                                              .write = [this](double v) { m_scene.updateStyle(std::nullopt, v, std::nullopt, std::nullopt); },
                                              .text = [](double v) { return sidebar::wholeNumberText(v); },
                                              .reset = [this] { m_scene.updateStyle(std::nullopt, kDefaultCornerRadius, std::nullopt, std::nullopt); },
                                          });
    m_screenSize = new SidebarSliderRow("screen_size", 0.5, 1.0,
                                        Binding{
                                            .read = [this] { return m_scene.scale.get(); },
                                            .write = [this](double v) { m_scene.updateStyle(std::nullopt, std::nullopt, v, std::nullopt); },
                                            .text = [](double v) { return sidebar::formatted("%.2f", v); },
                                            .reset =
                                                [this] {
                                                    const double start = m_scene.streamType() == project::StreamType::screen
                                                                             ? scene::Scene3D::kScreenRecordingScale
                                                                             : kOtherStreamScale;
                                                    m_scene.updateStyle(std::nullopt, std::nullopt, start, std::nullopt);
                                                },
                                        });
    column->addWidget(m_shadow);
    column->addWidget(m_cornerRadius);
    column->addWidget(m_screenSize);

    m_watch.onChange(scene.backgroundType, [this] { showKind(); });
    m_watch.onChange(scene.elevation, [this] { m_shadow->refresh(); });
    m_watch.onChange(scene.cornerRadius, [this] { m_cornerRadius->refresh(); });
    m_watch.onChange(scene.scale, [this] { m_screenSize->refresh(); });
    showKind();
}

void BackgroundPanelView::showKind()
{
    const BackgroundType kind = m_scene.backgroundType.get();
    for (BackgroundTypeButton* button : m_typeButtons)
        button->setSelected(rawValue(button->type()) == rawValue(kind));
    delete m_picker;
    switch (kind) {
    case BackgroundType::wallpaper: m_picker = new WallpaperSelectorView(m_scene); break;
    case BackgroundType::gradient: m_picker = new GradientSelectorView(m_scene); break;
    case BackgroundType::color: m_picker = new SolidColorSelectorView(m_scene); break;
    }
    m_pickerSlot->addWidget(m_picker);
}

} // namespace daderuz::ui
