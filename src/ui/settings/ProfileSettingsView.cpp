/*
 * Shows the signed-in user's avatar, name and three detail rows, and lets the user log out.
 * showUserInfo fills these from the SettingsViewModel at start and on each userInfoChanged, and
 * rebuildTexts sets the row titles on language change. Each time the page is shown, refreshAccount
 * checks the token with the auth service and asks the model to remake the user info. Logging out
 * goes through a confirmation dialog whose confirm button calls the model.
 */
#include "ui/settings/ProfileSettingsView.h"

#include "account/AuthService.h"
#include "account/AuthViewModel.h"
#include "account/SettingsViewModel.h"
#include "project/LanguageManager.h"
#include "ui/common/AvatarLoader.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Fonts.h"
#include "ui/common/RoundAvatar.h"
#include "ui/common/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace daderuz::ui {

ProfileAvatarView::ProfileAvatarView(QWidget* parent) : QWidget(parent) { setFixedSize(80, 80); }

void ProfileAvatarView::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void ProfileAvatarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Painting is left to paintRoundAvatar with the accent colour; the stored picture is passed
    // even when null.
    paintRoundAvatar(p, rect(), m_picture, colors::accentGreen(), devicePixelRatioF());
}

ProfileSettingsView::ProfileSettingsView(account::SettingsViewModel& viewModel, account::AuthService* auth,
                                         QWidget* parent)
    : QWidget(parent), m_viewModel(&viewModel), m_auth(auth ? *auth : account::AuthService::shared()), m_avatar(new ProfileAvatarView), m_name(new QLabel),
      m_logout(new QPushButton)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    header->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_name->setFont(pixelFont(22));
    header->addWidget(m_name, 0, Qt::AlignHCenter);
    column->addLayout(header);

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("detailsCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#detailsCard { background: palette(window); border-radius: 8px; }"));
    auto* rows = new QVBoxLayout(card);
    rows->setSpacing(15);
    // Three title and value rows; indices 0, 1 and 2 must mean the same row in rebuildTexts and
    // showUserInfo.
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel;
        m_labels[i]->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 128);"));
        m_values[i] = new QLabel;
        m_values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* row = new QHBoxLayout;
        row->addWidget(m_labels[i]);
        row->addStretch(1);
        row->addWidget(m_values[i]);
        rows->addLayout(row);
    }
    column->addWidget(card);
    column->addStretch(1);
    m_logout->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    column->addWidget(m_logout, 0, Qt::AlignHCenter);

    connect(m_logout, &QPushButton::clicked, this, &ProfileSettingsView::askToLogout);
    connect(&viewModel, &account::SettingsViewModel::userInfoChanged, this, &ProfileSettingsView::showUserInfo);
    showUserInfo();
    project::LanguageManager::observeLanguage(this, [this] { rebuildTexts(); });
}

void ProfileSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshAccount();
}

void ProfileSettingsView::refreshAccount()
{
    // The callback may run after this page is gone, so it captures a guarded model pointer and the
    // auth pointer instead of this.
    QPointer<account::SettingsViewModel> model = m_viewModel;
    account::AuthService* auth = &m_auth;
    m_auth.validateToken([model, auth](bool valid) {
        // The result goes to the service and to the shared AuthViewModel before the model rebuilds
        // its user info.
        auth->setValid(valid);
        account::AuthViewModel::shared().setValid(valid);
        if (model)
            model->makeUserSettingsInfo();
    });
}

void ProfileSettingsView::showUserInfo()
{
    if (!m_viewModel)
        return;
    const account::UserSettingsInfo& info = m_viewModel->userInfo();
    m_name->setText(info.name);
    m_values[0]->setText(info.phone);
    m_values[1]->setText(info.wechat);
    m_values[2]->setText(info.uuid);
    // Name and rows are refreshed every time; the avatar is fetched again only when its address
    // changes.
    if (info.avatar == m_avatarAddress)
        return;
    m_avatarAddress = info.avatar;
    // Each new address takes a new request number, so a load finishing after a later address
    // arrived no longer matches and is ignored.
    const int request = ++m_avatarRequest;
    m_avatar->setPicture(AvatarLoader::cached(info.avatar));
    // A cached picture is shown at once and no load starts.
    if (!m_avatar->picture().isNull())
        return;
    AvatarLoader::load(info.avatar, this, [this, request](const QImage& picture) {
        if (request == m_avatarRequest) // a newer address replaced this one
            m_avatar->setPicture(picture);
    });
}

void ProfileSettingsView::rebuildTexts()
{
    m_labels[0]->setText(project::localized(QStringLiteral("phone_number")));
    m_labels[1]->setText(project::localized(QStringLiteral("wechat")));
    m_labels[2]->setText(project::localized(QStringLiteral("id")));
    m_logout->setText(project::localized(QStringLiteral("logout")));
}

void ProfileSettingsView::askToLogout()
{
    // While a confirmation is still set, another click opens no second dialog.
    if (m_confirmation)
        return;
    // Signing out throws the session away: Return, Space and Escape cancel.
    m_confirmation = dialogs::message(
        this, {.icon = QMessageBox::Warning,
               .title = project::localized(QStringLiteral("logout")),
               .text = project::localized(QStringLiteral("logout_confirm")),
               .buttons = {{project::localized(QStringLiteral("cancel")), QMessageBox::RejectRole,
                            QStringLiteral("cancel")},
                           {project::localized(QStringLiteral("confirm")), QMessageBox::DestructiveRole,
                            QStringLiteral("confirm")}},
               .defaultButton = 0});
    // Index 1 is the confirm entry, second in the buttons list.
    QPushButton* confirm = dialogs::button(m_confirmation, 1);
    QPointer<account::SettingsViewModel> model = m_viewModel;
    // Guarded so a confirmation accepted after the model is gone does nothing.
    connect(confirm, &QPushButton::clicked, this, [model] {
        if (model)
            model->logout();
    });
    dialogs::open(m_confirmation);
}

} // namespace daderuz::ui
