// The settings window's content: a 150-point sidebar with one row per page
// (symbol and title, the selected row highlighted in the accent colour) and
// the selected page beside it, in a 600 × 650 area centred in the window.
//
// The window opens on the profile page. A page widget exists only while its
// page is selected: choosing another row destroys it, so its own state (the
// text being typed, the taps counted) starts afresh on the next visit. The
// titles follow the interface language.
//
// Main thread only.
#pragma once

#include "ui/settings/SettingsPage.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <map>

class QVBoxLayout;

namespace daderuz::account {
class AuthService;
class SettingsViewModel;
}
namespace daderuz::shell {
class GlobalShortcuts;
}

namespace daderuz::ui {

// A sidebar row: its whole 50-point band is the button.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(SettingsPage page, QWidget* parent = nullptr);
    [[nodiscard]] SettingsPage page() const { return m_page; }
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    [[nodiscard]] QSize sizeHint() const override { return {140, 50}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsPage m_page;
    bool m_highlighted = false;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{900, 650};
    static constexpr QSize kContentSize{600, 650};
    static constexpr int kSidebarWidth = 150;
    // Room above the first row for the window's close button.
    static constexpr int kSidebarTopInset = 44;

    explicit SettingsView(QWidget* parent = nullptr);
    // Over the given model, shortcut facility and token check (the shared
    // ones in the application).
    SettingsView(account::SettingsViewModel& viewModel, shell::GlobalShortcuts& shortcuts, account::AuthService* auth,
                 QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return kIdealSize; }

    [[nodiscard]] SettingsPage selectedPage() const { return m_selectedPage; }
    void selectPage(SettingsPage page);
    [[nodiscard]] SidebarRow* sidebarRow(SettingsPage page) const { return m_rows.at(page); }
    // The widget of the selected page.
    [[nodiscard]] QWidget* pageWidget() const { return m_page; }

private:
    QWidget* makePage(SettingsPage page);

    account::SettingsViewModel& m_viewModel;
    shell::GlobalShortcuts& m_shortcuts;
    account::AuthService* m_auth;
    SettingsPage m_selectedPage = SettingsPage::profile;
    std::map<SettingsPage, SidebarRow*> m_rows;
    QVBoxLayout* m_content;
    QPointer<QWidget> m_page;
};

} // namespace daderuz::ui
