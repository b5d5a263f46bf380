// The main window's top row: the application's icon and name, the
// development marker when the build talks to the development account service
// ("isDev", read when the header is built), and at the right the home-page
// button and the user menu, to which the header hands its icon menu model.
//
// Main thread only.
#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QToolButton;

namespace daderuz::project {
class IconMenuManager;
}

namespace daderuz::ui {

class UserMenuView;

class AppHeaderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSide = 24;
    static constexpr int kHomeSymbolSide = 20;

    explicit AppHeaderView(QWidget* parent = nullptr);

    [[nodiscard]] QToolButton* homeButton() const { return m_home; }
    [[nodiscard]] QLabel* developmentMarker() const { return m_devMarker; }
    [[nodiscard]] QLabel* nameLabel() const { return m_name; }
    [[nodiscard]] UserMenuView* userMenu() const { return m_userMenu; }

    // The build's home page address; an invalid URL when it is not a web address.
    [[nodiscard]] static QUrl homePage();
    // Opens the home page in the browser; false when it could not.
    static bool openHomePage();

private:
    void rebuild();

    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_devMarker;
    QToolButton* m_home;
    project::IconMenuManager* m_menuManager;
    UserMenuView* m_userMenu;
};

} // namespace daderuz::ui
