// The user menu of the main window's header: a 24 x 24 avatar button (the
// person symbol when nobody is signed in) that opens a popover with the
// signed-in user's avatar and name, a divider and the rows "设置" and
// "关于Daderuz", both of which open the settings window.
//
// The avatar is fetched as AvatarLoader says; while it loads, when it fails
// and when the address is no web address, the person symbol in the accent
// colour stands in, clipped to the same circle. The look follows every change
// of the signed-in user, also while the popover is open.
//
// Main thread only.
#pragma once

#include "project/IconMenuManager.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace daderuz::account {
class UserManager;
}

namespace daderuz::ui {

// What the menu shows of the signed-in user.
struct MenuUser {
    QString name;
    QString avatar; // the picture's address
    friend bool operator==(const MenuUser&, const MenuUser&) = default;
};

// A circle showing a user's avatar, or the placeholder.
class AvatarView : public QWidget {
    Q_OBJECT
public:
    explicit AvatarView(int side, QWidget* parent = nullptr);

    // None: the plain person symbol (nobody signed in).
    void setUser(const std::optional<MenuUser>& user);
    [[nodiscard]] bool showsPicture() const { return !m_picture.isNull(); }
    [[nodiscard]] bool showsPlaceholder() const { return m_signedIn && m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_signedIn = false;
    QString m_avatar;
    QImage m_picture;
};

class UserMenuPopover;

class UserMenuView : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kButtonSide = 24;
    using OpenSettings = std::function<void()>;

    // `openSettings` runs for either row (the application's settings window
    // when empty). With `users`, the menu shows its signed-in user and follows
    // every change of it; without, setUser() says whom to show. `menuManager`
    // is the header's icon menu model, which the menu only holds.
    explicit UserMenuView(QWidget* parent = nullptr, OpenSettings openSettings = {},
                          account::UserManager* users = nullptr, project::IconMenuManager* menuManager = nullptr);
    ~UserMenuView() override;

    void setUser(const std::optional<MenuUser>& user);
    [[nodiscard]] const std::optional<MenuUser>& user() const { return m_user; }

    [[nodiscard]] bool isMenuPresented() const;
    void setMenuPresented(bool presented);
    [[nodiscard]] UserMenuPopover* popover() const { return m_popover; }
    [[nodiscard]] AvatarView* avatar() const { return m_avatar; }
    [[nodiscard]] project::IconMenuManager* menuManager() const { return m_menuManager; }
    [[nodiscard]] QSize sizeHint() const override { return {kButtonSide, kButtonSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<MenuUser> m_user;
    AvatarView* m_avatar;
    QPointer<UserMenuPopover> m_popover;
    OpenSettings m_openSettings;
    QPointer<project::IconMenuManager> m_menuManager;
};

// The popover: 200 wide, on the window background colour.
class UserMenuPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kAvatarSide = 40;

    UserMenuPopover(std::function<void()> chosen, QWidget* parent = nullptr);

    void setUser(const std::optional<MenuUser>& user);
    [[nodiscard]] QWidget* header() const { return m_header; }
    [[nodiscard]] QLabel* nameLabel() const { return m_name; }
    [[nodiscard]] AvatarView* avatar() const { return m_avatar; }
    [[nodiscard]] QList<QAbstractButton*> rows() const { return m_rows; }

private:
    QWidget* m_header;
    AvatarView* m_avatar;
    QLabel* m_name;
    QList<QAbstractButton*> m_rows;
};

} // namespace daderuz::ui
