/*
 * Builds the cursor tab's controls, and every change goes through EditorDocument.
 * CursorStyleButton paints a rounded plate holding a fitted picture or a symbol, with its caption
 * below. The panel keeps its own copies of the hide flag and the scale, which are seeded from the
 * settings once, updated by its setters and forwarded to the document. The forced type and the
 * rotation are read from the document's settings, and a SceneWatch calls refresh() when either
 * changes. refresh() pushes all of this state back into the controls, blocking the switch's
 * signals so the sync does not re-enter setCursorHidden().
 */
#include "ui/editor/CursorPanelView.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/EditorDocument.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <numbers>

namespace daderuz::ui {

using project::SceneSetting;

namespace {

constexpr int kPictureSide = 24;
constexpr int kCaptionGap = 8;
constexpr int kStyleSpacing = 16;
// Upper bound of the rotation slider, in radians.
constexpr double kMaxRotation = std::numbers::pi / 2;

} // namespace

// ---- CursorStyleButton

CursorStyleButton::CursorStyleButton(QImage picture, QString symbol, int symbolSide, QWidget* parent)
    : SelectableButton(parent), m_picture(std::move(picture)), m_symbol(std::move(symbol)), m_symbolSide(symbolSide)
{
    setFont(sidebar::captionFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CursorStyleButton::sizeHint() const
{
    // Width is the larger of the plate and the caption's advance: a 50-point caption gives 50, a
    // 20-point one gives 32. Height is plate plus gap plus one text line.
    const QFontMetrics metrics(font());
    return {std::max(kPlateSide, metrics.horizontalAdvance(text())), kPlateSide + kCaptionGap + metrics.height()};
}

void CursorStyleButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The plate is centred horizontally and sits at the top, so a caption wider than the plate
    // leaves margins on both sides of it.
    const QRectF plate((width() - kPlateSide) / 2.0, 0, kPlateSide, kPlateSide);
    QPainterPath path;
    path.addRoundedRect(plate, 8, 8);
    // The selected style gets a green fill at 20% alpha; the others get gray at 10%.
    p.fillPath(path, isSelected() ? colors::withAlpha(colors::accentGreen(), 0.2)
                                : colors::withAlpha(colors::systemGray(), 0.1));
    if (!m_picture.isNull()) {
        QSizeF fitted = m_picture.size();
        // The picture is scaled to fit 24×24 while keeping its aspect ratio: a 48×32 image draws
        // at 24×16, centred on the plate.
        fitted.scale(kPictureSide, kPictureSide, Qt::KeepAspectRatio);
        p.drawImage(QRectF(plate.center().x() - fitted.width() / 2, plate.center().y() - fitted.height() / 2,
                           fitted.width(), fitted.height()),
                    m_picture);
    } else {
        // A null picture falls back to the symbol, rendered in the window text colour at the
        // widget's device pixel ratio.
        const QPixmap symbol =
            symbolImage(m_symbol, m_symbolSide, palette().color(QPalette::WindowText), devicePixelRatioF());
        p.drawPixmap(QPointF(plate.center().x() - m_symbolSide / 2.0, plate.center().y() - m_symbolSide / 2.0),
                     symbol);
    }
    p.setPen(colors::secondaryLabel());
    // The caption fills the whole width of the area below the plate and the gap.
    p.drawText(QRectF(0, kPlateSide + kCaptionGap, width(), height() - kPlateSide - kCaptionGap), Qt::AlignCenter,
               text());
}

// ---- CursorPanelView

QString CursorPanelView::rotationText(float radians)
{
    // In 32-bit arithmetic with the divisor one step below single-precision
    // pi, so the default 0.39269906 shows 22° and pi/2 shows 90°.
    const float degrees = radians * 180.0f / 3.1415925f;
    return sidebar::wholeNumberText(degrees) + QStringLiteral("°");
}

// Scale and hidden flag are copied once here; unlike the forced type and the rotation, they are
// not watched afterwards.
CursorPanelView::CursorPanelView(EditorDocument& document, QWidget* parent)
    : QWidget(parent), m_document(document), m_cursorScale(document.settings().mouseBaseScale.get()),
      m_isCursorHidden(document.settings().isCursorHidden.get()), m_hide(new SidebarSwitch), m_settings(new QWidget)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(sidebar::makeHeading("cursor"));
    column->addLayout(sidebar::switchRow("hide_cursor", m_hide));
    // refresh() sets this switch under a QSignalBlocker, so only user toggles arrive here.
    connect(m_hide, &QAbstractButton::toggled, this, &CursorPanelView::setCursorHidden);

    auto* settings = new QVBoxLayout(m_settings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(16);
    using Binding = SidebarSliderRow::Binding;
    // The size row reads the panel's own m_cursorScale, not the document, and Reset writes
    // kDefaultScale through the same setter.
    m_size = new SidebarSliderRow("cursor_size", 1.0, 8.0,
                                  Binding{
                                      .read = [this] { return m_cursorScale; },
                                      .write = [this](double v) { setCursorScale(v); },
                                      .text = [](double v) { return sidebar::formatted("%.1f", v); },
                                      .reset = [this] { setCursorScale(kDefaultScale); },
                                  });
    settings->addWidget(m_size);

    auto* style = new QVBoxLayout;
    style->setSpacing(8);
    style->addWidget(sidebar::secondary(sidebar::localizedLabel("cursor_preview", subheadlineFont())));
    auto* strip = new QWidget;
    auto* buttons = new QHBoxLayout(strip);
    buttons->setContentsMargins(0, 4, 0, 4);
    buttons->setSpacing(kStyleSpacing);
    // No picture is given, so this button always paints the xmark symbol at 20 points.
    m_none = new CursorStyleButton(QImage(), QStringLiteral("xmark.circle"), 20);
    // The caption follows language changes; updateGeometry() is needed because sizeHint() depends
    // on the caption's width.
    project::LanguageManager::observeLanguage(m_none, [button = m_none] {
        button->setText(project::localized(QStringLiteral("none")));
        button->updateGeometry();
    });
    buttons->addWidget(m_none, 0, Qt::AlignVCenter);
    connect(m_none, &QAbstractButton::clicked, this, [this] { chooseStyle(std::nullopt); });
    // Buttons are appended in builtInCursorTypes() order. refresh() relies on this to pair
    // m_styles[i] with builtIn[i]. A type with no loaded image shows the hand symbol.
    for (const project::CursorType& type : EditorDocument::builtInCursorTypes()) {
        auto* button = new CursorStyleButton(document.cursorImage(type), QStringLiteral("hand.tap"), 18);
        button->setText(QString::fromStdString(type.rawValue()));
        buttons->addWidget(button, 0, Qt::AlignVCenter);
        m_styles.push_back(button);
        // `type` is captured by value, so each button keeps its own type after the loop ends.
        connect(button, &QAbstractButton::clicked, this, [this, type] { chooseStyle(type); });
    }
    buttons->addStretch(1);
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(strip);
    // Both scroll bars are off and the height is fixed to the strip's hint, so the row never grows
    // vertically; wider content is clipped.
    scroller->setFixedHeight(strip->sizeHint().height());
    scroller->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    style->addWidget(scroller);
    settings->addLayout(style);

    // Rotation reads and writes the document's float setting directly, converting between float
    // and double at the slider boundary.
    m_rotation = new SidebarSliderRow(
        "rotation_intensity", 0, kMaxRotation,
        Binding{
            .read = [this] { return static_cast<double>(m_document.settings().rotationIntensity.get()); },
            .write = [this](double v) { m_document.request<SceneSetting::rotationIntensity>(static_cast<float>(v)); },
            .text = [](double v) { return rotationText(static_cast<float>(v)); },
            .reset = [this] { m_document.request<SceneSetting::rotationIntensity>(kDefaultRotation); },
        });
    settings->addWidget(m_rotation);
    column->addWidget(m_settings);

    // These watches keep the style highlight and the rotation row current when the document
    // changes either setting.
    m_watch.onChange(document.settings().forcedCursorType, [this] { refresh(); });
    m_watch.onChange(document.settings().rotationIntensity, [this] { refresh(); });
    // The initial sync puts the switch, the visibility of the settings group, both rows and the
    // highlight in line with the state.
    refresh();
}

void CursorPanelView::setCursorHidden(bool hidden)
{
    m_isCursorHidden = hidden;
    m_document.requestCursorHidden(hidden);
    // refresh() shows or hides the whole settings group to match.
    refresh();
}

void CursorPanelView::setCursorScale(double scale)
{
    m_cursorScale = scale;
    m_document.request<SceneSetting::mouseBaseScale>(scale);
    refresh();
}

// No refresh() here: the highlight updates through the forcedCursorType watch set up in the
// constructor.
void CursorPanelView::chooseStyle(std::optional<project::CursorType> type)
{
    m_document.requestForcedCursorType(std::move(type));
}

void CursorPanelView::refresh()
{
    {
        // The blocker is scoped to this block, so setChecked emits no toggled signal and cannot
        // loop back into setCursorHidden().
        const QSignalBlocker quiet(m_hide);
        m_hide->setChecked(m_isCursorHidden);
    }
    m_settings->setVisible(!m_isCursorHidden);
    m_size->refresh();
    m_rotation->refresh();
    const auto& forced = m_document.settings().forcedCursorType.get();
    const std::vector<project::CursorType> builtIn = EditorDocument::builtInCursorTypes();
    // Types are compared by raw value. With no forced type, every style button is deselected; the
    // None button is never marked selected.
    for (std::size_t i = 0; i < m_styles.size(); ++i)
        m_styles[i]->setSelected(forced && forced->rawValue() == builtIn[i].rawValue());
}

} // namespace daderuz::ui
