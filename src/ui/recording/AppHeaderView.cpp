/*
 * Builds the main window's header row and keeps its changing parts current. The constructor fixes
 * sizes and fonts, lays out the row and registers rebuild with the language manager. Rebuild then
 * sets the icon, the localized name, the development marker's visibility and the home symbol. The
 * home button goes through openHomePage, which opens the build's address only when homePage
 * accepts it as an http or https URL with a host.
 */
#include "ui/recording/AppHeaderView.h"

#include "account/UserManager.h"
#include "base/SettingsKeys.h"
#include "project/IconMenuManager.h"
#include "project/LanguageManager.h"
#include "ui/OpenUrl.h"
#include "ui/account/UserMenuView.h"
#include "ui/common/AppIconImage.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace daderuz::ui {

AppHeaderView::AppHeaderView(QWidget* parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_name(new QLabel(this)), m_devMarker(new QLabel(this)),
      m_home(new QToolButton(this)), m_menuManager(new project::IconMenuManager(this)),
      m_userMenu(new UserMenuView(this, {}, &account::UserManager::shared(), m_menuManager))
{
    setObjectName(QStringLiteral("AppHeaderView"));
    m_icon->setFixedSize(kIconSide, kIconSide);
    m_icon->setScaledContents(false);
    m_name->setFont(title2Font());
    m_devMarker->setFont(title2Font());
    m_devMarker->setText(QStringLiteral("(开发版本)"));
    m_home->setObjectName(QStringLiteral("homeButton"));
    m_home->setAutoRaise(true);
    m_home->setCursor(Qt::PointingHandCursor);
    m_home->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_home->setIconSize(QSize(kHomeSymbolSide, kHomeSymbolSide));
    connect(m_home, &QToolButton::clicked, this, [] { openHomePage(); });

    auto* row = new QHBoxLayout(this);
    // The window's own close button stands over the content's top-left
    // corner (13 px in, 12 px wide): the icon begins to its right.
    constexpr int kAfterCloseButton = 13 + 12 + 11;
    // The left margin is 13 + 12 + 11 = 36 px: the close button's offset and width plus an 11 px
    // gap.
    row->setContentsMargins(kAfterCloseButton, 0, kDefaultPadding, 0);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addWidget(m_devMarker, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* right = new QHBoxLayout();
    right->setSpacing(15);
    right->addWidget(m_home, 0, Qt::AlignVCenter);
    right->addWidget(m_userMenu, 0, Qt::AlignVCenter);
    row->addLayout(right);
    // The icon, the name text, the marker's visibility and the home symbol are filled only in
    // rebuild, so they follow each language change.
    project::LanguageManager::observeLanguage(this, [this] { rebuild(); });
}

void AppHeaderView::rebuild()
{
    // Pixmaps are drawn at the widget's device pixel ratio, so the 24 px icon and the 20 px symbol
    // match the screen's density.
    const qreal dpr = devicePixelRatioF();
    m_icon->setPixmap(appIconImage(kIconSide, dpr));
    m_name->setText(project::localized(QStringLiteral("app_name")));
    m_devMarker->setVisible(base::Defaults::isDev());
    m_home->setIcon(QIcon(symbolImage(QString::fromLatin1(symbols::kHouseFill), kHomeSymbolSide,
                                      palette().color(QPalette::ButtonText), dpr)));
}

QUrl AppHeaderView::homePage()
{
    // StrictMode rejects malformed text. An address whose scheme is not http or https, or which
    // has no host, yields an empty QUrl; a mailto: address gives {}, for example.
    const QUrl url(QStringLiteral(DADERUZ_HOME_PAGE_URL), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.host().isEmpty())
        return {};
    return url;
}

bool AppHeaderView::openHomePage()
{
    const QUrl url = homePage();
    // An empty URL short-circuits, so openUrl is never called with it and the result is false.
    return !url.isEmpty() && openUrl(url);
}

} // namespace daderuz::ui
