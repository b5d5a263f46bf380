/*
 * Paints one control of the bar: an icon square kInset below the top and horizontally centred,
 * with the caption kIconToCaption below it. A loading indicator is kept centred on the same
 * square. setLoading swaps the icon for the indicator and switches the control's enabled state.
 * sizeHint is built from the same constants as paintEvent, so the two must change together.
 */
#include "ui/recording/RecordingControlButton.h"

#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/recording/LoadingIndicator.h"

#include <QPainter>

namespace daderuz::ui {

namespace {
constexpr int kInset = 5;       // above the icon and below the caption
constexpr int kIconToCaption = 2;
constexpr int kCaptionPixelSize = 10;
constexpr double kPressedOpacity = 0.6;
} // namespace

QFont RecordingControlButton::captionFont() { return pixelFont(kCaptionPixelSize); }

RecordingControlButton::RecordingControlButton(const QString& symbol, int iconSide, const QColor& iconColour,
                                               QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_iconSide(iconSide), m_iconColour(iconColour),
      m_indicator(new LoadingIndicator(this))
{
    setFont(captionFont());
    setFocusPolicy(Qt::NoFocus);
    m_indicator->hide();
}

void RecordingControlButton::setSymbol(const QString& symbol)
{
    // Repaints only when the symbol actually changes.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void RecordingControlButton::setCaption(const QString& caption)
{
    setText(caption);
    // A new caption changes the width in sizeHint; the bar's InsetColumn reads that hint to widen
    // and recentre the control.
    updateGeometry();
    update();
}

void RecordingControlButton::setLoading(bool loading)
{
    m_loading = loading;
    // Disabling while loading blocks further clicks until setLoading(false).
    setEnabled(!loading);
    m_indicator->setVisible(loading);
    update();
}

QSize RecordingControlButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width is the larger of the icon and the caption; the height, for a 32 icon and a caption
    // line height h, is 5 + 32 + 2 + h + 5 = 44 + h.
    return {std::max(m_iconSide, fm.horizontalAdvance(text())),
            kInset + m_iconSide + kIconToCaption + fm.height() + kInset};
}

QRect RecordingControlButton::iconRect() const
{
    return {(width() - m_iconSide) / 2, kInset, m_iconSide, m_iconSide};
}

void RecordingControlButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    const QRect icon = iconRect();
    // Recomputed on each resize because iconRect's x depends on the current width.
    m_indicator->move(icon.x() + (icon.width() - m_indicator->width()) / 2,
                      icon.y() + (icon.height() - m_indicator->height()) / 2);
}

void RecordingControlButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A pressed control is drawn at 60% opacity, icon and caption alike.
    if (isDown())
        p.setOpacity(kPressedOpacity);
    // While loading, the icon is left out; the indicator is a child widget that paints itself in
    // the same square.
    if (!m_loading)
        p.drawPixmap(iconRect().topLeft(), symbolImage(m_symbol, m_iconSide, m_iconColour, devicePixelRatioF()));
    const QFontMetrics fm(font());
    const QRect caption(0, kInset + m_iconSide + kIconToCaption, width(), fm.height());
    p.setPen(Qt::white);
    // Wider than the bar: shortened rather than cut off at the edges.
    p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(text(), Qt::ElideRight, width()));
}

} // namespace daderuz::ui
