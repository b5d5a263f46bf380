/*
 * Builds the editor sidebar from three widgets: tab buttons that paint their own plate and symbol,
 * a column holding one button per tab that reports presses, and a content area that builds the
 * chosen tab's panel inside a scrolling view. EditSidebarView joins them in a row and holds the
 * only record of the selected tab. A press travels from the button's clicked signal through the
 * column's tabPressed to EditSidebarView::setSelectedTab, which marks the button in the column and
 * asks the content area for a fresh panel. The buttons keep only their own selected mark, set from
 * outside.
 */
#include "ui/editor/SidebarView.h"

#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/AudioPanelView.h"
#include "ui/editor/BackgroundPanelView.h"
#include "ui/editor/CameraPanelView.h"
#include "ui/editor/CursorPanelView.h"
#include "ui/editor/SidebarControls.h"
#include "ui/editor/SidebarScrollView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace daderuz::ui {

// ---- SidebarTabButton

SidebarTabButton::SidebarTabButton(SidebarTab tab, QWidget* parent) : SelectableButton(parent), m_tab(tab)
{
    setFixedSize(kSide, kSide);
    // The tab's raw value is also its tooltip's localisation key. It is passed with an explicit
    // size because a string_view need not end in a null.
    sidebar::localizeToolTip(this, QString::fromLatin1(rawValue(tab).data(), rawValue(tab).size()));
}

void SidebarTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selected takes precedence over hovered. With neither, the plate stays transparent and the
    // fill below leaves the button unpainted.
    QColor plate = Qt::transparent;
    if (isSelected())
        plate = colors::withAlpha(colors::accentGreen(), 0.2);
    else if (isHovered())
        plate = colors::withAlpha(colors::systemGray(), 0.1);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, plate);
    const QColor ink = isSelected() ? colors::accentGreen() : palette().color(QPalette::WindowText);
    // Centres the symbol on the plate: (32 - 20) / 2 = 6 points from the top and left.
    const int offset = (kSide - kSymbolSide) / 2;
    p.drawPixmap(offset, offset, symbolImage(QString::fromLatin1(symbolName(m_tab)), kSymbolSide, ink,
                                             devicePixelRatioF()));
}

// ---- SidebarNavigationView

SidebarNavigationView::SidebarNavigationView(QWidget* parent) : QWidget(parent)
{
    // Without auto-fill the Window colour set below would never be painted behind the buttons.
    setAutoFillBackground(true);
    QPalette window = palette();
    window.setColor(QPalette::Window, sidebar::windowBackground());
    setPalette(window);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);
    for (SidebarTab tab : kAllSidebarTabs) {
        auto* button = new SidebarTabButton(tab);
        // Indexed by the enumerator's value (background 0 to audio 3), which is where button() and
        // setSelectedTab look.
        m_buttons[static_cast<std::size_t>(tab)] = button;
        column->addWidget(button, 0, Qt::AlignHCenter);
        // Each lambda holds its own tab by value. The column does not select the button itself;
        // the owner decides through setSelectedTab.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { emit tabPressed(tab); });
    }
    // The stretch takes the spare height, keeping the buttons packed at the top.
    column->addStretch(1);
}

void SidebarNavigationView::setSelectedTab(SidebarTab tab)
{
    // Clears every other button, so at most one shows as selected.
    for (SidebarTabButton* button : m_buttons)
        button->setSelected(button->tab() == tab);
}

// ---- SidebarContentView

SidebarContentView::SidebarContentView(EditorDocument& document, QWidget* parent)
    : QWidget(parent), m_document(document), m_scrollView(new CustomScrollView)
{
    // Zero margins let the scrolling view fill the whole content area.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView);
}

void SidebarContentView::showPanel(SidebarTab tab)
{
    QWidget* panel = nullptr;
    switch (tab) {
    case SidebarTab::background: panel = new BackgroundPanelView(m_document); break;
    case SidebarTab::cursor: panel = new CursorPanelView(m_document); break;
    case SidebarTab::camera: panel = new CameraPanelView(m_document); break;
    case SidebarTab::audio: panel = new AudioPanelView(m_document); break;
    }
    auto* padded = new QWidget;
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);
    // The background panel takes the full padded width. The others are pinned to 239 points and
    // left-aligned, so they keep that width whatever the viewport offers.
    if (tab == SidebarTab::background) {
        layout->addWidget(panel); // fills the width inside the padding
    } else {
        panel->setFixedWidth(kPanelWidth);
        layout->addWidget(panel, 0, Qt::AlignLeft);
    }
    // Keeps a short panel at the top instead of letting it spread over the viewport's height.
    layout->addStretch(1);
    m_scrollView->setContent(padded); // deletes the previous panel
    // m_panel is a QPointer, so it reads null if the panel is deleted by anything else.
    m_panel = panel;
}

// ---- EditSidebarView

EditSidebarView::EditSidebarView(EditorDocument& document, QWidget* parent)
    : QWidget(parent), m_navigation(new SidebarNavigationView), m_divider(new QWidget),
      m_content(new SidebarContentView(document))
{
    // 48 + 1 + 271 = 320, so the three fixed widths fill the sidebar exactly, with no margins or
    // spacing.
    setFixedWidth(kWidth);
    m_navigation->setFixedWidth(kNavigationWidth);
    m_divider->setFixedWidth(kDividerWidth);
    m_divider->setAutoFillBackground(true);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, colors::withAlpha(colors::systemGray(), 0.3));
    m_divider->setPalette(line);
    m_content->setFixedWidth(kContentWidth);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_navigation);
    row->addWidget(m_divider);
    row->addWidget(m_content);

    // The first panel is built directly, because setSelectedTab would return early for the tab
    // already held (background).
    connect(m_navigation, &SidebarNavigationView::tabPressed, this, &EditSidebarView::setSelectedTab);
    m_navigation->setSelectedTab(m_selectedTab);
    m_content->showPanel(m_selectedTab);
}

void EditSidebarView::setSelectedTab(SidebarTab tab)
{
    // Pressing the selected tab keeps its current panel instead of building a new one.
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    m_navigation->setSelectedTab(tab);
    m_content->showPanel(tab);
}

QWidget* EditSidebarView::panel() const { return m_content->panel(); }

} // namespace daderuz::ui
