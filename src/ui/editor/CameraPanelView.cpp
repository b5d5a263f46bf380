/*
 * Builds the camera tab's controls and keeps them in step with the scene settings. The constructor
 * adds the hide switch, then either the settings block from makeSettings or a "no camera" label,
 * depending on whether the document has camera video. refresh then copies the settings into the
 * controls, with signals blocked so that showing a value does not send it back as a request. Five
 * settings are watched, and a change to any of them calls refresh. Shape and corner radius are
 * also held in members: chooseShape and setRoundness update the member, send the request, then
 * refresh.
 */
#include "ui/editor/CameraPanelView.h"

#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/EditorDocument.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace daderuz::ui {

using project::SceneSetting;

using project::CameraShape;
using Position = project::CameraPosition::Position;

namespace {

constexpr int kShapeSide = 32;
constexpr int kShapeSymbolSide = 16;
constexpr int kDotSide = 24;
constexpr int kDotSpacing = 20;

// A horizontal line with 8 points of room above and below.
QWidget* divider()
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 8, 0, 8);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette grey = line->palette();
    // A plain horizontal-line frame draws with the palette's WindowText colour, so this role sets
    // the line to grey at 30% opacity.
    grey.setColor(QPalette::WindowText, colors::withAlpha(colors::systemGray(), 0.3));
    line->setPalette(grey);
    layout->addWidget(line);
    return holder;
}

} // namespace

// ---- CameraShapeButton

CameraShapeButton::CameraShapeButton(CameraShape shape, QWidget* parent) : SelectableButton(parent), m_shape(shape)
{
    setFixedSize(kShapeSide, kShapeSide);
    const std::string_view raw = rawValue(shape);
    // The tooltip's localisation key is the shape's raw value.
    sidebar::localizeToolTip(this, QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));
}

void CameraShapeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 8, 8);
    // The plate is blue at 30% opacity when selected, and otherwise the window background at 50%
    // opacity.
    p.fillPath(plate, isSelected() ? colors::withAlpha(sidebar::systemBlue(), 0.3)
                                 : colors::withAlpha(sidebar::windowBackground(), 0.5));
    // (32 − 16) / 2 = 8, which centres the 16-point symbol on the 32-point plate.
    const int offset = (kShapeSide - kShapeSymbolSide) / 2;
    p.drawPixmap(offset, offset,
                 symbolImage(QString::fromLatin1(CameraPanelView::symbolName(m_shape)), kShapeSymbolSide,
                             palette().color(QPalette::WindowText), devicePixelRatioF()));
}

// ---- CameraPositionDot

CameraPositionDot::CameraPositionDot(Position position, QWidget* parent)
    : SelectableButton(parent), m_position(position)
{
    setFixedSize(kDotSide, kDotSide);
}

void CameraPositionDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isSelected() ? colors::withAlpha(sidebar::systemBlue(), 0.8) : colors::withAlpha(colors::systemGray(), 0.3));
    p.drawEllipse(QRectF(rect()));
}

// ---- CameraPanelView

const char* CameraPanelView::symbolName(CameraShape shape)
{
    switch (shape) {
    case CameraShape::circle: return "circle.fill";
    case CameraShape::square: return "square.fill";
    case CameraShape::horizontal: return "rectangle.fill";
    case CameraShape::vertical: return "rectangle.portrait.fill";
    case CameraShape::original: return "xmark.circle.fill";
    }
    // Each listed shape returns above; only a value outside the five cases reaches this line and
    // gets an empty symbol name.
    return "";
}

CameraShape CameraPanelView::shownShape(std::string_view storedName)
{
    // A stored name that is none of the shapes' raw values is shown as vertical.
    return project::cameraShapeFromRawValue(storedName).value_or(CameraShape::vertical);
}

CameraPanelView::CameraPanelView(EditorDocument& document, QWidget* parent)
    : QWidget(parent), m_document(document), m_roundness(document.settings().cameraCornerRadius.get()),
      m_selectedShape(shownShape(document.settings().cameraShape.get())), m_hide(new SidebarSwitch)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(sidebar::makeHeading("camera"));
    column->addLayout(sidebar::switchRow("hide_camera", m_hide));
    // The switch means "hide", so the request is inverted: switching it on asks for
    // showCameraVideo = false.
    connect(m_hide, &QAbstractButton::toggled, this, [this](bool on) { m_document.request<SceneSetting::showCameraVideo>(!on); });

    // This is decided once. Whichever branch is not taken leaves its pointers null, and refresh
    // relies on that.
    if (document.hasCameraVideo()) {
        m_settings = makeSettings();
        column->addWidget(m_settings);
    } else {
        m_noCamera = sidebar::secondary(sidebar::localizedLabel("no_camera_recording", bodyFont()));
        column->addWidget(m_noCamera);
    }
    column->addStretch(1);

    const auto& settings = document.settings();
    m_watch.onChange(settings.showCameraVideo, [this] { refresh(); });
    m_watch.onChange(settings.cameraHeightRatio, [this] { refresh(); });
    m_watch.onChange(settings.isCameraSizeResponsiveToZoom, [this] { refresh(); });
    m_watch.onChange(settings.cameraPosition, [this] { refresh(); });
    m_watch.onChange(settings.isCameraMirroredHorizontally, [this] { refresh(); });
    // The first refresh runs after both branches, so the initial control states come from the
    // settings.
    refresh();
}

QWidget* CameraPanelView::makeSettings()
{
    auto* settings = new QWidget;
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    using Binding = SidebarSliderRow::Binding;
    m_size = new SidebarSliderRow(
        "camera_size", 0.1, 1.0,
        Binding{
            .read = [this] { return static_cast<double>(m_document.settings().cameraHeightRatio.get()); },
            .write = [this](double v) { m_document.request<SceneSetting::cameraHeightRatio>(static_cast<float>(v)); },
            // In 32-bit arithmetic, as the setting is kept: 0.999 shows 99%.
            .text = [](double v) { return sidebar::wholeNumberText(static_cast<float>(v) * 100.0f) + QLatin1Char('%'); },
            .reset = [this] { m_document.request<SceneSetting::cameraHeightRatio>(kDefaultHeightRatio); },
        });
    column->addWidget(m_size);

    m_followZoom = new SidebarSwitch;
    auto* followRow = sidebar::switchRow("follow_video_zoom", m_followZoom);
    // Adds 4 extra points above the switch, on top of the column's 16-point spacing.
    followRow->setContentsMargins(0, 4, 0, 0);
    column->addLayout(followRow);
    connect(m_followZoom, &QAbstractButton::toggled, this,
            [this](bool on) { m_document.request<SceneSetting::isCameraSizeResponsiveToZoom>(on); });

    m_cornerRadius = new SidebarSliderRow("corner_radius", 0, 60,
                                          Binding{
                                              .read = [this] { return m_roundness; },
                                              .write = [this](double v) { setRoundness(v); },
                                              .text = [](double v) { return sidebar::wholeNumberText(v); },
                                              .reset = [this] { setRoundness(kDefaultCornerRadius); },
                                          });
    column->addWidget(m_cornerRadius);

    auto* shape = new QVBoxLayout;
    shape->setSpacing(8);
    shape->addWidget(sidebar::localizedLabel("shape", subheadlineFont()));
    auto* shapes = new QHBoxLayout;
    shapes->setSpacing(8);
    shapes->addStretch(1);
    for (CameraShape s : project::kAllCameraShapes) {
        auto* button = new CameraShapeButton(s);
        // The button array is indexed by the shape's enum value, the same index that shapeButton()
        // uses.
        m_shapeButtons[static_cast<std::size_t>(s)] = button;
        shapes->addWidget(button);
        // Going through chooseShape updates the highlight straight away, since the shape setting
        // itself triggers no refresh.
        connect(button, &QAbstractButton::clicked, this, [this, s] { chooseShape(s); });
    }
    shapes->addStretch(1);
    shape->addLayout(shapes);
    column->addLayout(shape);

    column->addWidget(divider());
    column->addWidget(sidebar::localizedLabel("camera_position", subheadlineFont()));
    auto* grid = new QGridLayout;
    grid->setSpacing(kDotSpacing);
    grid->setContentsMargins(8, 8, 8, 8);
    for (std::size_t i = 0; i < project::CameraPosition::allCases.size(); ++i) {
        const Position position = project::CameraPosition::allCases[i];
        auto* dot = new CameraPositionDot(position);
        m_positionDots[static_cast<std::size_t>(position)] = dot;
        // Cases are laid out row by row, three to a row: i = 5 goes to row 1, column 2.
        grid->addWidget(dot, static_cast<int>(i / 3), static_cast<int>(i % 3));
        // The dot only sends the request; its highlight changes when the cameraPosition watch
        // calls refresh.
        connect(dot, &QAbstractButton::clicked, this, [this, position] { m_document.request<SceneSetting::cameraPosition>(position); });
    }
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(grid);
    centred->addStretch(1);
    column->addLayout(centred);
    column->addWidget(divider());

    m_mirror = new SidebarSwitch;
    column->addLayout(sidebar::switchRow("horizontal_mirror", m_mirror));
    connect(m_mirror, &QAbstractButton::toggled, this,
            [this](bool on) { m_document.request<SceneSetting::isCameraMirroredHorizontally>(on); });
    return settings;
}

void CameraPanelView::chooseShape(CameraShape shape)
{
    m_selectedShape = shape;
    // The document receives the shape as its raw-value string.
    m_document.requestCameraShape(std::string(rawValue(shape)));
    refresh();
}

void CameraPanelView::setRoundness(double radius)
{
    m_roundness = radius;
    m_document.request<SceneSetting::cameraCornerRadius>(radius);
    refresh();
}

void CameraPanelView::refresh()
{
    {
        // The blocker keeps setChecked from emitting toggled, which would otherwise send the value
        // straight back as a request.
        const QSignalBlocker quiet(m_hide);
        m_hide->setChecked(!m_document.settings().showCameraVideo.get());
    }
    // Without a camera overlay, the hide switch is the only control to update.
    if (!m_settings)
        return;
    const auto& settings = m_document.settings();
    // Hiding the camera hides the whole settings block, but it stays built.
    m_settings->setVisible(settings.showCameraVideo.get());
    // Each slider row refreshes itself through its Binding's read function.
    m_size->refresh();
    m_cornerRadius->refresh();
    for (auto* toggle : {m_followZoom, m_mirror}) {
        const QSignalBlocker quiet(toggle);
        // Each switch picks its setting by identity; both are blocked for the same reason as the
        // hide switch.
        toggle->setChecked(toggle == m_followZoom ? settings.isCameraSizeResponsiveToZoom.get()
                                                  : settings.isCameraMirroredHorizontally.get());
    }
    for (CameraShapeButton* button : m_shapeButtons)
        button->setSelected(button->shape() == m_selectedShape);
    for (CameraPositionDot* dot : m_positionDots)
        dot->setSelected(dot->position() == settings.cameraPosition.get());
}

} // namespace daderuz::ui
