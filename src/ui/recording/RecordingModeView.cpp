/*
 * Shows the record mode choice: a localized title over two tiles, one for each RecordingMode. Each
 * tile paints itself from its mode, its selected flag and its caption, and it emits tapped on a
 * left-button release inside it. The view passes that tap on to the model's selectRecordingMode.
 * The model's changed signal and language changes both call rebuild, which retranslates the texts
 * and marks the tile whose mode matches the model's. The selection therefore appears only after
 * the model signals changed.
 */
#include "ui/recording/RecordingModeView.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {

constexpr int kCaptionTop = 5;

// Two pixels more than the subheadline font's line height, so the caption has some spare room.
int captionHeight() { return QFontMetrics(subheadlineFont()).height() + 2; }
constexpr int kDisplaySide = 50;
constexpr int kPersonSide = 20;
// The person symbol is centred 35 px left of the tile's centre and 10 px below it, over the
// display symbol.
constexpr QPoint kPersonOffset{-35, 10};

} // namespace

RecordingModeTile::RecordingModeTile(RecordingMode mode, QWidget* parent) : QWidget(parent), m_mode(mode)
{
    // The height is the square tile, plus the gap before the caption, plus the caption line.
    setFixedSize(kSide, kSide + kCaptionTop + captionHeight());
    setCursor(Qt::PointingHandCursor);
}

void RecordingModeTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void RecordingModeTile::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void RecordingModeTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = colors::accentGreen();
    const QColor grey = colors::systemGray();
    // The half-pixel inset puts the 1 px stroke on whole pixels and keeps it inside the widget.
    const QRectF tile(0.5, 0.5, kSide - 1, kSide - 1);
    QPainterPath shape;
    shape.addRoundedRect(tile, kCornerRadius, kCornerRadius);
    // The fill is 10% accent when selected and 10% grey otherwise; the border is full accent or
    // 30% grey.
    p.fillPath(shape, colors::withAlpha(m_selected ? accent : grey, 0.1));
    p.setPen(QPen(m_selected ? accent : colors::withAlpha(grey, 0.3), 1));
    p.drawPath(shape);

    const QPointF centre = tile.center();
    const qreal dpr = devicePixelRatioF();
    const QPixmap display = symbolImage(QString::fromLatin1(symbols::kDisplay), kDisplaySide, grey, dpr);
    p.drawPixmap(QPointF(centre.x() - kDisplaySide / 2.0, centre.y() - kDisplaySide / 2.0), display);
    // Only the portraitAndScreen tile adds the person symbol over the display.
    if (m_mode == RecordingMode::portraitAndScreen) {
        const QPixmap person = symbolImage(QString::fromLatin1(symbols::kPersonFill), kPersonSide, grey, dpr);
        p.drawPixmap(QPointF(centre.x() + kPersonOffset.x() - kPersonSide / 2.0,
                             centre.y() + kPersonOffset.y() - kPersonSide / 2.0),
                     person);
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(subheadlineFont());
    p.drawText(QRectF(0, kSide + kCaptionTop, kSide, height() - kSide - kCaptionTop), Qt::AlignCenter, m_caption);
}

void RecordingModeTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the tile, so a press dragged off before release does not
    // select.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

RecordingModeView::RecordingModeView(MainWindowViewModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_title(new QLabel(this)),
      m_portraitAndScreen(new RecordingModeTile(RecordingMode::portraitAndScreen, this)),
      m_screenOnly(new RecordingModeTile(RecordingMode::screenOnly, this))
{
    setObjectName(QStringLiteral("RecordingModeView"));
    m_title->setFont(headlineFont());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
    column->setSpacing(10);
    column->addWidget(m_title);
    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(10);
    for (RecordingModeTile* tile : {m_portraitAndScreen, m_screenOnly}) {
        tiles->addWidget(tile, 0, Qt::AlignCenter);
        // The tile only reports the tap; the model decides the mode, and its changed signal brings
        // the new selection back through rebuild.
        connect(tile, &RecordingModeTile::tapped, this, [this, tile] { m_model.selectRecordingMode(tile->mode()); });
    }
    column->addLayout(tiles);
    connect(&m_model, &MainWindowViewModel::changed, this, &RecordingModeView::rebuild);
    project::LanguageManager::observeLanguage(this, [this] { rebuild(); });
}

RecordingModeTile* RecordingModeView::tile(RecordingMode mode) const
{
    // Any mode other than portraitAndScreen maps to the screenOnly tile.
    return mode == RecordingMode::portraitAndScreen ? m_portraitAndScreen : m_screenOnly;
}

void RecordingModeView::rebuild()
{
    m_title->setText(project::localized(QStringLiteral("record_mode")));
    m_portraitAndScreen->setCaption(project::localized(QStringLiteral("portrait_and_screen")));
    m_screenOnly->setCaption(project::localized(QStringLiteral("screen_only")));
    for (RecordingModeTile* tile : {m_portraitAndScreen, m_screenOnly})
        tile->setSelected(tile->mode() == m_model.recordingMode());
}

} // namespace daderuz::ui
