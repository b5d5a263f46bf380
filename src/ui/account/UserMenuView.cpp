/*
 * Draws the user button and its popup menu. UserMenuView shows the current user's avatar and
 * follows UserManager's currentUserChanged. Each change goes through setUser to its own AvatarView
 * and, once it exists, to the popover. Clicking the button toggles a lazily built UserMenuPopover
 * anchored below it. The popover has a header with avatar and name, hidden while signed out, then
 * one row per menu type. Every row calls the same callback, which runs the open-settings action
 * and closes the popup.
 */
#include "ui/account/UserMenuView.h"

#include "account/UserManager.h"
#include "project/MenuType.h"
#include "shell/WindowManager.h"
#include "ui/common/AvatarLoader.h"
#include "ui/common/Fonts.h"
#include "ui/common/RoundAvatar.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {

constexpr int kHeaderSpacing = 12;
// The 16-pixel symbol is centred in a 20-pixel frame, offset by 2, and the title starts after the
// frame plus 8.
constexpr int kRowIconFrame = 20;
constexpr int kRowSymbolSide = 16;
constexpr int kRowVerticalInset = 8;
constexpr int kRowSpacing = 8;
// The window background of the light appearance.
const QColor kWindowBackground(0xec, 0xec, 0xec);

// One row: symbol, title, and the whole width clickable.
class MenuRow : public QAbstractButton {
public:
    MenuRow(project::MenuType type, QWidget* parent) : QAbstractButton(parent), m_type(type)
    {
        // The raw value is a string_view, so its length is passed explicitly rather than relying
        // on a terminating null.
        setText(QString::fromUtf8(project::rawValue(type).data(), static_cast<qsizetype>(project::rawValue(type).size())));
        setFont(bodyFont());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Row height is the font's line height plus 8 above and 8 below.
        return {UserMenuPopover::kWidth, fontMetrics().height() + 2 * kRowVerticalInset};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor ink = palette().color(QPalette::WindowText);
        const std::string_view icon = project::iconName(m_type);
        const QString name = QString::fromLatin1(icon.data(), static_cast<qsizetype>(icon.size()));
        int x = kDefaultPadding;
        p.drawPixmap(x + (kRowIconFrame - kRowSymbolSide) / 2, (height() - kRowSymbolSide) / 2,
                     symbolImage(name, kRowSymbolSide, ink, devicePixelRatioF()));
        x += kRowIconFrame + kRowSpacing;
        p.setPen(ink);
        p.drawText(QRect(x, 0, width() - x - kDefaultPadding, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    project::MenuType m_type;
};

} // namespace

// ---------------------------------------------------------------- avatar

AvatarView::AvatarView(int side, QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
    // Mouse events pass through the avatar, so clicks land on the button that contains it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AvatarView::setUser(const std::optional<MenuUser>& user)
{
    m_signedIn = user.has_value();
    const QString avatar = user ? user->avatar : QString();
    // The picture is dropped when the avatar address changes or the user signs out. An unchanged
    // address keeps the picture and avoids a reload.
    if (avatar != m_avatar || !m_signedIn) {
        m_avatar = avatar;
        m_picture = {};
    }
    // The cache is tried first, and only a miss starts an asynchronous load.
    if (m_signedIn && m_picture.isNull() && !avatar.isEmpty()) {
        m_picture = AvatarLoader::cached(avatar);
        if (m_picture.isNull()) {
            AvatarLoader::load(avatar, this, [this, avatar](const QImage& picture) {
                // The user may have changed while loading. A picture for an address that is no
                // longer current is discarded.
                if (avatar != m_avatar)
                    return; // another user by now
                m_picture = picture;
                update();
            });
        }
    }
    update();
}

void AvatarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Signed in without a picture: the accent placeholder; nobody: the plain symbol.
    const QColor placeholder = m_signedIn ? colors::accentGreen() : palette().color(QPalette::WindowText);
    paintRoundAvatar(p, rect(), m_picture, placeholder, devicePixelRatioF());
}

// ---------------------------------------------------------------- popover

UserMenuPopover::UserMenuPopover(std::function<void()> chosen, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_header(new QWidget(this)), m_avatar(new AvatarView(kAvatarSide, m_header)),
      m_name(new QLabel(m_header))
{
    setObjectName(QStringLiteral("UserMenuPopover"));
    setFixedWidth(kWidth);
    // A fixed light palette: light grey background and black text, whatever the system appearance.
    QPalette light = palette();
    light.setColor(QPalette::Window, kWindowBackground);
    light.setColor(QPalette::WindowText, Qt::black);
    setPalette(light);
    setAutoFillBackground(true);

    m_name->setFont(headlineFont());
    // Plain text makes a name containing markup characters show literally.
    m_name->setTextFormat(Qt::PlainText);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(kDefaultPadding, kDefaultPadding, kDefaultPadding, kDefaultPadding);
    headerRow->setSpacing(kHeaderSpacing);
    headerRow->addWidget(m_avatar, 0, Qt::AlignVCenter);
    headerRow->addWidget(m_name, 1, Qt::AlignVCenter);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 40);"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(divider);
    for (project::MenuType type : project::kAllMenuTypes) {
        auto* row = new MenuRow(type, this);
        // Every row triggers the same callback whatever its type.
        connect(row, &QAbstractButton::clicked, this, [chosen] { chosen(); });
        m_rows << row;
        column->addWidget(row);
    }
    // Starts signed out, with the header hidden.
    setUser(std::nullopt);
}

void UserMenuPopover::setUser(const std::optional<MenuUser>& user)
{
    m_header->setVisible(user.has_value());
    m_avatar->setUser(user);
    m_name->setText(user ? user->name : QString());
    // The header's visibility changes the popover's height, so it is resized to fit.
    adjustSize();
}

// ---------------------------------------------------------------- button

UserMenuView::UserMenuView(QWidget* parent, OpenSettings openSettings, account::UserManager* users,
                           project::IconMenuManager* menuManager)
    : QAbstractButton(parent),
      m_avatar(new AvatarView(kButtonSide, this)),
      m_openSettings(std::move(openSettings)),
      m_menuManager(menuManager)
{
    setObjectName(QStringLiteral("UserMenuView"));
    setFixedSize(kButtonSide, kButtonSide);
    setCursor(Qt::PointingHandCursor);
    // With no action given, the default opens the settings window.
    if (!m_openSettings)
        m_openSettings = [] { shell::WindowManager::shared().openSettingsWindow(); };
    connect(this, &QAbstractButton::clicked, this, [this] { setMenuPresented(!isMenuPresented()); });
    setUser(std::nullopt);
    if (users) {
        const auto follow = [this, users] {
            const auto& current = users->currentUser();
            setUser(current ? std::optional(MenuUser{QString::fromStdString(current->name),
                                                     QString::fromStdString(current->avatar)})
                            : std::nullopt);
        };
        connect(users, &account::UserManager::currentUserChanged, this, follow);
        // Applies the current user once, since the signal only reports later changes.
        follow();
    }
}

// The popover is created without a parent argument, so it is deleted here explicitly.
UserMenuView::~UserMenuView() { delete m_popover; }

void UserMenuView::setUser(const std::optional<MenuUser>& user)
{
    m_user = user;
    m_avatar->setUser(user);
    if (m_popover)
        m_popover->setUser(user);
}

bool UserMenuView::isMenuPresented() const { return m_popover && m_popover->isVisible(); }

void UserMenuView::setMenuPresented(bool presented)
{
    // Requests for the current state return early. hide is therefore reached only when the popover
    // exists and is visible.
    if (presented == isMenuPresented())
        return;
    if (!presented) {
        m_popover->hide();
        return;
    }
    if (!m_popover) {
        // Built on first presentation and reused afterwards. Choosing a row opens settings and
        // then closes the menu.
        m_popover = new UserMenuPopover([this] {
            m_openSettings();
            setMenuPresented(false);
        });
    }
    m_popover->setUser(m_user);
    m_popover->adjustSize();
    // Below the button, its right edge under the button's.
    const QPoint anchor = mapToGlobal(QPoint(width(), height() + 4));
    m_popover->move(anchor.x() - m_popover->width(), anchor.y());
    m_popover->show();
}

// The button draws nothing itself; its AvatarView child does all the drawing.
void UserMenuView::paintEvent(QPaintEvent*) {}

} // namespace daderuz::ui
