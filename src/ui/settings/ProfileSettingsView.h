// The profile page: the avatar (clipped round; the accent-tinted placeholder
// while it loads, when it fails or when there is no address), the name, the
// phone, WeChat and ID rows (the ID row shows the uuid), and the sign-out
// button with its confirmation. It shows what the settings view model
// publishes.
//
// Each time the page is shown it checks the stored login token; the verdict
// is recorded in the account service and the shared AuthViewModel as it
// arrives (a later verdict replaces an earlier one), then the summary is
// rebuilt from the signed-in user.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;

class QPushButton;

namespace daderuz::account {
class AuthService;
class SettingsViewModel;
}

namespace daderuz::ui {

// An 80 × 80 round picture, or the placeholder symbol.
class ProfileAvatarView : public QWidget {
    Q_OBJECT
public:
    explicit ProfileAvatarView(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    [[nodiscard]] const QImage& picture() const { return m_picture; }
    [[nodiscard]] QSize sizeHint() const override { return {80, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

class ProfileSettingsView : public QWidget {
    Q_OBJECT
public:
    // The token is checked through `auth` (the shared service unless given).
    explicit ProfileSettingsView(account::SettingsViewModel& viewModel, account::AuthService* auth = nullptr,
                                 QWidget* parent = nullptr);

    [[nodiscard]] ProfileAvatarView* avatar() const { return m_avatar; }
    [[nodiscard]] QLabel* nameLabel() const { return m_name; }
    // The value labels of the phone, WeChat and ID rows.
    [[nodiscard]] QLabel* value(int row) const { return m_values[row]; }
    [[nodiscard]] QLabel* rowLabel(int row) const { return m_labels[row]; }
    [[nodiscard]] QPushButton* logoutButton() const { return m_logout; }
    // The confirmation, while it is shown.
    [[nodiscard]] QMessageBox* confirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshAccount();
    void showUserInfo();
    void rebuildTexts();
    void askToLogout();

    QPointer<account::SettingsViewModel> m_viewModel;
    account::AuthService& m_auth;
    ProfileAvatarView* m_avatar;
    QLabel* m_name;
    QLabel* m_labels[3];
    QLabel* m_values[3];
    QPushButton* m_logout;
    QPointer<QMessageBox> m_confirmation;
    QString m_avatarAddress;
    int m_avatarRequest = 0;
};

} // namespace daderuz::ui
