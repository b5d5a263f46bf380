// The editor's sidebar: a 48-point column of four tab buttons (background,
// cursor, camera, audio), a 1-point divider, and a 271-point scrolling area
// showing the style panel of the selected tab, 320 points wide in all.
//
// The editor window creates it with its document and places it in its
// 320-point side panel; it opens on the background tab. Only the selected
// tab's panel exists: choosing another tab deletes the old panel and makes
// the new one, which reads its state afresh from the settings. Pressing the
// selected tab again changes nothing. The sidebar stores nothing but the
// selected tab, and nothing of it is saved: every setting lives in the scene.
//
//     auto* sidebar = new EditSidebarView(document, parent);   // document outlives it
//
// Main thread only. The document must outlive the sidebar (the editor view
// owns both and deletes its widgets first).
#pragma once

#include "ui/editor/SidebarControls.h"
#include "ui/editor/SidebarTab.h"

#include <QPointer>
#include <QWidget>

#include <array>

namespace daderuz::ui {

class CustomScrollView;
class EditorDocument;

// One tab: its symbol on a 32-point rounded plate, green on a faint green
// plate while selected, on a faint grey plate while hovered, with the tab's
// name as tooltip.
class SidebarTabButton : public SelectableButton {
    Q_OBJECT
public:
    static constexpr int kSide = 32;
    static constexpr int kSymbolSide = 20;

    explicit SidebarTabButton(SidebarTab tab, QWidget* parent = nullptr);

    [[nodiscard]] SidebarTab tab() const { return m_tab; }
    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SidebarTab m_tab;
};

// The tab column: the four buttons from the top, 12 points apart, on the
// window colour.
class SidebarNavigationView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarNavigationView(QWidget* parent = nullptr);

    void setSelectedTab(SidebarTab tab);
    [[nodiscard]] SidebarTabButton* button(SidebarTab tab) const { return m_buttons.at(static_cast<std::size_t>(tab)); }

signals:
    void tabPressed(SidebarTab tab);

private:
    std::array<SidebarTabButton*, 4> m_buttons{};
};

// The panel area: the panel of one tab inside the scrolling area, 16 points
// from the sides and 12 from the top and bottom. Panels other than the
// background's are 239 points wide (271 - 2 x 16).
class SidebarContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 239;

    explicit SidebarContentView(EditorDocument& document, QWidget* parent = nullptr);

    // Replaces the panel by a new one of `tab`.
    void showPanel(SidebarTab tab);
    [[nodiscard]] QWidget* panel() const { return m_panel; }
    [[nodiscard]] CustomScrollView* scrollView() const { return m_scrollView; }

private:
    EditorDocument& m_document;
    CustomScrollView* m_scrollView;
    QPointer<QWidget> m_panel;
};

class EditSidebarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kNavigationWidth = 48;
    static constexpr int kDividerWidth = 1;
    static constexpr int kContentWidth = 271;

    explicit EditSidebarView(EditorDocument& document, QWidget* parent = nullptr);

    [[nodiscard]] SidebarTab selectedTab() const { return m_selectedTab; }
    // What pressing a tab does: selects it and shows its panel at once.
    void setSelectedTab(SidebarTab tab);

    [[nodiscard]] SidebarNavigationView* navigation() const { return m_navigation; }
    [[nodiscard]] QWidget* divider() const { return m_divider; }
    [[nodiscard]] SidebarContentView* content() const { return m_content; }
    // The panel of the selected tab.
    [[nodiscard]] QWidget* panel() const;

private:
    SidebarTab m_selectedTab = SidebarTab::background;
    SidebarNavigationView* m_navigation;
    QWidget* m_divider;
    SidebarContentView* m_content;
};

// The name the editor window's layout knows the sidebar by.
using SidebarView = EditSidebarView;

} // namespace daderuz::ui
