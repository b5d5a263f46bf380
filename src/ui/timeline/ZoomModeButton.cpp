/*
 * Draws the zoom panel's buttons. ZoomPanelButton paints a rounded fill chosen by selection and
 * hover, then an optional symbol taken from its virtual symbolName and symbolSide, then the text,
 * all centred as one group. ZoomModeButton sets its text from its mode's localisation key and runs
 * its stored action on each click. ZoomConfigBackButton only supplies the chevron and its side.
 */
#include "ui/timeline/ZoomModeButton.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace daderuz::ui::timeline {

const char* zoomModeKey(ZoomMode mode)
{
    // Any mode other than manual maps to "auto".
    return mode == ZoomMode::manual ? "manual" : "auto";
}

ZoomPanelButton::ZoomPanelButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(pixelFont(kFontSize));
    setAttribute(Qt::WA_Hover);
    // The button is reachable with the Tab key; a click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
}

void ZoomPanelButton::setSelected(bool selected)
{
    // Setting the same state again skips the repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize ZoomPanelButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int side = symbolSide();
    // The width is the text plus, when a symbol is drawn, its side and the back button's spacing.
    // Text 40 wide and 16 high with the 12-point chevron gives 40 + 12 + 4 = 56 and a hint of 68 ×
    // 28. Without a symbol the hint is 52 × 28.
    const int content = metrics.horizontalAdvance(text()) + (side > 0 ? side + ZoomConfigBackButton::kSpacing : 0);
    return {content + 2 * kPadding, std::max(metrics.height(), side) + 2 * kPadding};
}

void ZoomPanelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover, and hover wins over the resting fill.
    const QColor fill = m_selected  ? colors::withAlpha(colors::accentGreen(), 0.2)
                        : m_hovered ? colors::withAlpha(colors::systemGray(), 0.2)
                                    : colors::withAlpha(palette().color(QPalette::Window), 0.5);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(shape, fill);

    const QColor ink = m_selected ? colors::accentGreen() : palette().color(QPalette::WindowText);
    const QFontMetrics metrics(font());
    const int side = symbolSide();
    const int content = metrics.horizontalAdvance(text()) + (side > 0 ? side + ZoomConfigBackButton::kSpacing : 0);
    // The symbol and text are centred as one group; the text then runs left-aligned from where the
    // symbol ends.
    int x = (width() - content) / 2;
    if (side > 0) {
        // The symbol is tinted in the text's colour and rendered at the screen's pixel ratio.
        const QPixmap symbol = symbolImage(symbolName(), side, ink, devicePixelRatioF());
        p.drawPixmap(QPointF(x, (height() - side) / 2.0), symbol);
        x += side + ZoomConfigBackButton::kSpacing;
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void ZoomPanelButton::enterEvent(QEnterEvent* event)
{
    // The hover state changes before the repaint, so the new fill shows.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ZoomPanelButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ZoomModeButton::ZoomModeButton(ZoomMode mode, bool isSelected, std::function<void()> action, QWidget* parent)
    : ZoomPanelButton(parent), m_mode(mode), m_action(std::move(action))
{
    // Gives each mode's button a distinct object name, such as ZoomModeButton_manual.
    setObjectName(QStringLiteral("ZoomModeButton_") + QLatin1String(zoomModeKey(mode)));
    setSelected(isSelected);
    retranslate();
    // With an empty action, a click does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void ZoomModeButton::retranslate()
{
    setText(project::localized(QLatin1String(zoomModeKey(m_mode))));
    // A new text changes the size hint, so the layout is asked to measure again.
    updateGeometry();
}

ZoomConfigBackButton::ZoomConfigBackButton(QWidget* parent) : ZoomPanelButton(parent)
{
    setObjectName(QStringLiteral("ZoomConfigBackButton"));
}

QString ZoomConfigBackButton::symbolName() const
{
    return QString::fromLatin1(symbols::kChevronLeft);
}

} // namespace daderuz::ui::timeline
