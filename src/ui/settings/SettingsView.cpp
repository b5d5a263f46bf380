/*
 * Assembles the settings window: a fixed-width sidebar of SidebarRow buttons, one per entry of
 * kAllSettingsPages, and a fixed-size content area holding the widget of the selected page.
 * Clicking a row calls selectPage, which moves the highlight, deletes the current page widget and
 * has makePage build a fresh one, so m_page and m_selectedPage change together. The view model,
 * shortcut facility and auth service given to the constructor are passed on to the pages that need
 * them. Row titles are set by a language observer, not at construction.
 */
#include "ui/settings/SettingsView.h"

#include "account/SettingsViewModel.h"
#include "project/LanguageManager.h"
#include "shell/GlobalShortcuts.h"
#include "ui/common/Fonts.h"
#include "ui/common/KeyboardFocus.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/settings/AboutSettingsView.h"
#include "ui/settings/EditorSettingsView.h"
#include "ui/settings/ProfileSettingsView.h"
#include "ui/settings/RecordingSettingsView.h"
#include "ui/settings/ShortcutsSettingsView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace daderuz::ui {

const char* titleKey(SettingsPage page)
{
    switch (page) {
    case SettingsPage::profile: return "profile";
    case SettingsPage::recording: return "recording_settings";
    case SettingsPage::shortcuts: return "shortcut_settings";
    case SettingsPage::editor: return "editor_settings";
    case SettingsPage::about: return "about";
    }
    return "";
}

// The key is Latin-1 text, looked up in the interface language each time this is called.
QString title(SettingsPage page) { return project::localized(QString::fromLatin1(titleKey(page))); }

const char* icon(SettingsPage page)
{
    switch (page) {
    case SettingsPage::profile: return "person.fill";
    case SettingsPage::recording: return "record.circle";
    case SettingsPage::shortcuts: return "keyboard";
    case SettingsPage::editor: return "film.stack";
    case SettingsPage::about: return "info.circle.fill";
    }
    return "";
}

SidebarRow::SidebarRow(SettingsPage page, QWidget* parent) : QAbstractButton(parent), m_page(page)
{
    setFixedHeight(50);
    setCursor(Qt::PointingHandCursor);
    setFont(pixelFont(16));
}

void SidebarRow::setHighlighted(bool highlighted)
{
    // An unchanged value skips the repaint.
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Example for a 150-wide, 50-high row: the band runs from x 5 to 145, the 20-point symbol sits
    // at x 13, y 15 (symbol.right() is 32), and the title starts at x 40 with a width of 105.
    const QRectF band = QRectF(rect()).adjusted(5, 0, -5, 0);
    if (m_highlighted) {
        QColor fill = colors::accentGreen();
        // The selection fill is the accent green at 20 % opacity, drawn as a band with 5-point
        // rounded corners.
        fill.setAlphaF(0.2);
        QPainterPath path;
        path.addRoundedRect(band, 5, 5);
        p.fillPath(path, fill);
    }
    const int padding = 8;
    const QRect symbol(int(band.left()) + padding, (height() - 20) / 2, 20, 20);
    p.drawPixmap(symbol.topLeft(), symbolImage(QString::fromLatin1(ui::icon(m_page)), 18, Qt::black, devicePixelRatioF()));
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(QRect(symbol.right() + 8, 0, int(band.right()) - symbol.right() - 8, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

// Uses the application's shared view model and shortcut facility, with no auth service, so the
// profile page falls back to the shared one.
SettingsView::SettingsView(QWidget* parent)
    : SettingsView(account::SettingsViewModel::shared(), shell::GlobalShortcuts::shared(), nullptr, parent)
{
}

SettingsView::SettingsView(account::SettingsViewModel& viewModel, shell::GlobalShortcuts& shortcuts,
                           account::AuthService* auth, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_shortcuts(shortcuts), m_auth(auth)
{
    // The sidebar runs down the window's left edge on a background of its
    // own; the page stands centred in the rest.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    sidebar->setAttribute(Qt::WA_StyledBackground);
    sidebar->setStyleSheet(QStringLiteral("#sidebar { background: #f0f0f0; border-right: 1px solid #dcdcdc; }"));
    auto* rows = new QVBoxLayout(sidebar);
    // The rows begin below the window's own close button.
    rows->setContentsMargins(0, kSidebarTopInset, 0, 0);
    rows->setSpacing(0);
    for (SettingsPage page : kAllSettingsPages) {
        auto* row = new SidebarRow(page, sidebar);
        connect(row, &QAbstractButton::clicked, this, [this, page] { selectPage(page); });
        rows->addWidget(row);
        m_rows[page] = row;
    }
    rows->addStretch(1);
    outer->addWidget(sidebar);

    auto* content = new QWidget(this);
    // The content is 450 × 650 (the 600-wide area less the sidebar); the stretches on both sides
    // centre it in whatever width the window leaves.
    content->setFixedSize(kContentSize.width() - kSidebarWidth, kContentSize.height());
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(12, 12, 12, 12);
    // Pages are inserted at index 0, above this stretch, so each page sits at the top of the area.
    m_content->addStretch(1);
    outer->addStretch(1);
    outer->addWidget(content);
    outer->addStretch(1);

    // m_selectedPage starts as profile, so the first page built is the profile page.
    m_rows[m_selectedPage]->setHighlighted(true);
    m_page = makePage(m_selectedPage);
    // The rows and the pages' controls show which has the keyboard.
    keyboardFocus::showWithin(this);
    m_content->insertWidget(0, m_page);

    project::LanguageManager::observeLanguage(this, [this] {
        for (const auto& [page, row] : m_rows)
            row->setText(title(page));
    });
}

void SettingsView::selectPage(SettingsPage page)
{
    // Reselecting the current page does nothing, so its state survives a click on its own row.
    if (page == m_selectedPage)
        return;
    m_rows[m_selectedPage]->setHighlighted(false);
    m_selectedPage = page;
    m_rows[page]->setHighlighted(true);
    // The old page is destroyed before the new one is built, which is what resets a page's state
    // on each visit.
    delete m_page;
    m_page = makePage(page);
    m_content->insertWidget(0, m_page);
}

QWidget* SettingsView::makePage(SettingsPage page)
{
    switch (page) {
    // Pages are built without a parent; inserting them into m_content reparents them to the
    // content widget. m_auth may be null, in which case the profile page uses the shared service.
    case SettingsPage::profile: return new ProfileSettingsView(m_viewModel, m_auth);
    case SettingsPage::recording: return new RecordingSettingsView();
    case SettingsPage::shortcuts: return new ShortcutsSettingsView(m_shortcuts);
    case SettingsPage::editor: return new EditorSettingsView();
    case SettingsPage::about: return new AboutSettingsView(m_viewModel);
    }
    return new QWidget();
}

} // namespace daderuz::ui
