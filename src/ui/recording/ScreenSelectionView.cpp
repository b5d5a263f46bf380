/*
 * Shows the main window's screen choice and forwards the user's picks to MainWindowViewModel.
 * ScreenModeButton paints its own rounded plate, symbol and label, and repaints only when its
 * selected flag changes. ScreenSelectionView lays out the title, the display pull-down and the two
 * mode buttons; clicks and menu picks call the model. The model's changed signal or a language
 * change calls rebuild, which rewrites every text, the buttons' selected flags and the whole menu
 * from the model.
 */
#include "ui/recording/ScreenSelectionView.h"

#include "project/LanguageManager.h"
#include "record/DisplayState.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {

// Side of the square symbol image in logical pixels, also the width reserved for it in sizeHint
// and paintEvent.
constexpr int kSymbolSide = 16;
constexpr int kButtonHeight = 40;
constexpr int kLabelSpacing = 6;

} // namespace

ScreenModeButton::ScreenModeButton(ScreenSelectionMode mode, QWidget* parent) : QAbstractButton(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFont(bodyFont());
}

void ScreenModeButton::setSelected(bool selected)
{
    // Unchanged state returns early without scheduling a repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize ScreenModeButton::sizeHint() const
{
    // Symbol, gap and label plus padding on both sides, at a fixed 40 px height: a 60 px label
    // gives 82 plus twice kDefaultPadding. The width follows the current text, which is why
    // rebuild asks for new geometry after changing it.
    return {kSymbolSide + kLabelSpacing + fontMetrics().horizontalAdvance(text()) + 2 * kDefaultPadding, kButtonHeight};
}

void ScreenModeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = colors::accentGreen();
    QPainterPath shape;
    // Inset by half a pixel so the 1 px outline drawn in the selected state falls on pixel centres
    // and is not cut at the edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(shape, m_selected ? colors::withAlpha(accent, 0.2) : colors::withAlpha(colors::systemGray(), 0.1));
    if (m_selected) {
        p.setPen(QPen(accent, 1));
        p.drawPath(shape);
    }
    const QColor ink = m_selected ? accent : palette().color(QPalette::WindowText);
    const QString symbol = QString::fromLatin1(m_mode == ScreenSelectionMode::fullScreen ? symbols::kDisplay
                                                                                          : symbols::kRectangleDashed);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int contentWidth = kSymbolSide + kLabelSpacing + textWidth;
    // Symbol and label are centred as one block: a 200 px button with a 60 px label has 82 px of
    // content starting at x = 59.
    const int x = (width() - contentWidth) / 2;
    p.drawPixmap(x, (height() - kSymbolSide) / 2, symbolImage(symbol, kSymbolSide, ink, devicePixelRatioF()));
    p.setPen(ink);
    p.drawText(QRect(x + kSymbolSide + kLabelSpacing, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

ScreenSelectionView::ScreenSelectionView(MainWindowViewModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_title(new QLabel(this)),
      m_displayButton(new QToolButton(this)),
      m_menu(new QMenu(this)),
      m_fullScreen(new ScreenModeButton(ScreenSelectionMode::fullScreen, this)),
      m_customArea(new ScreenModeButton(ScreenSelectionMode::customArea, this))
{
    setObjectName(QStringLiteral("ScreenSelectionView"));
    m_title->setFont(headlineFont());
    m_displayButton->setObjectName(QStringLiteral("displayMenu"));
    m_displayButton->setFont(headlineFont());
    m_displayButton->setPopupMode(QToolButton::InstantPopup);
    m_displayButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_displayButton->setMenu(m_menu);
    m_displayButton->setFixedWidth(kMenuWidth);
    m_displayButton->setCursor(Qt::PointingHandCursor);
    // Borderless, on a faint grey rounded plate, the text to the right.
    m_displayButton->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 4px;"
                                                  " background: rgba(142, 142, 147, 13); padding: 2px 6px;"
                                                  " text-align: right; }"
                                                  "QToolButton::menu-indicator { image: none; width: 0px; }"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_displayButton, 0, Qt::AlignVCenter);
    column->addLayout(header);
    auto* modes = new QHBoxLayout();
    modes->setSpacing(10);
    // Each lambda captures its own button, so the mode sent to the model is the one that button
    // was made with.
    for (ScreenModeButton* button : {m_fullScreen, m_customArea}) {
        modes->addWidget(button, 1);
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { m_model.selectScreenSelectionMode(button->mode()); });
    }
    column->addLayout(modes);

    // Any model change rebuilds everything, so new model state only has to emit changed to appear
    // here.
    connect(&m_model, &MainWindowViewModel::changed, this, &ScreenSelectionView::rebuild);
    project::LanguageManager::observeLanguage(this, [this] { rebuild(); });
}

ScreenModeButton* ScreenSelectionView::modeButton(ScreenSelectionMode mode) const
{
    // Any mode other than fullScreen maps to the custom-area button.
    return mode == ScreenSelectionMode::fullScreen ? m_fullScreen : m_customArea;
}

void ScreenSelectionView::rebuild()
{
    m_title->setText(project::localized(QStringLiteral("screen_selection")));
    m_displayButton->setText(m_model.screenLabel(m_model.displayState().selectedDisplay()));
    m_fullScreen->setText(project::localized(QStringLiteral("full_screen")));
    m_customArea->setText(project::localized(QStringLiteral("custom_area")));
    for (ScreenModeButton* button : {m_fullScreen, m_customArea}) {
        button->setSelected(button->mode() == m_model.screenSelectionMode());
        // The width hint depends on the text just set, so the layout is told to query it again.
        button->updateGeometry();
        button->update();
    }
    rebuildMenu();
}

void ScreenSelectionView::rebuildMenu()
{
    // The item being chosen may be the one asking for this: it goes later.
    for (QAction* old : m_menu->actions()) {
        m_menu->removeAction(old);
        old->deleteLater();
    }
    const record::DisplayState& state = m_model.displayState();
    const auto& selected = state.selectedDisplay();
    for (const record::DisplayInfo& display : state.availableDisplays()) {
        QAction* item = m_menu->addAction(m_model.screenLabel(display));
        // The check mark compares display ids, and is shown on no item when no display is
        // selected.
        item->setData(display.id);
        if (selected && selected->id == display.id)
            item->setIcon(QIcon(symbolImage(QString::fromLatin1(symbols::kCheckmark), kSymbolSide,
                                            palette().color(QPalette::WindowText), devicePixelRatioF())));
        // The lambda holds its own copy of the display taken at build time, used until the next
        // rebuild replaces the action.
        connect(item, &QAction::triggered, this, [this, display] { m_model.selectDisplay(display); });
    }
}

} // namespace daderuz::ui
