// The small floating panel in which the user follows an update check and
// answers the update prompt.
//
// Six states: checking, update available, downloading, ready to install, up
// to date, error; each a title, a message, an optional progress bar (0 to
// 100) and a column of buttons. Texts are looked up in the interface language
// when a state is shown. The panel stays above the application's other
// windows (level 1004), does not hide when the application loses focus, and
// is only hidden when closed, so the next state shows it again.
//
// Each prompt takes exactly one answer: a closure handed over is used at most
// once, so a second press of "Install Now", or a close button of a later
// state, answers nothing more.
//
// The state and centring operations may be called from any thread: each
// queues its work on the main thread and does nothing when the window is gone
// by then. Everything else: main thread only.
#pragma once

#include "shell/UpdateWindow.h"

#include <QList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace daderuz::ui {

class UpdateNotificationWindow final : public QWidget, public shell::UpdateWindow {
    Q_OBJECT

public:
    static constexpr QSize kSize{320, 240};
    static constexpr int kLevel = 1004; // the screen-saver level + 4

    UpdateNotificationWindow();
    ~UpdateNotificationWindow() override;

    // ---- shell::UpdateWindow ----
    void showChecking(std::function<void()> onCancel) override;
    void showUpdateAvailable(bool installerReady, Answer completion) override;
    void showDownloading(double progressPercent) override;
    void showReadyToInstall(std::function<void()> completion) override;
    void showUpToDate() override;
    void showError(const QString& description) override;
    void moveToCenter(platform::DisplayId displayID) override;
    void closeWindow() override;

    // ---- for tests and accessibility ----
    [[nodiscard]] QLabel* titleLabel() const { return m_titleLabel; }
    [[nodiscard]] QLabel* messageLabel() const { return m_messageLabel; }
    [[nodiscard]] QProgressBar* progressBar() const { return m_progressBar; }
    [[nodiscard]] const QList<QPushButton*>& buttons() const { return m_buttons; }

    // A text of the tables used as a format: "%.0f" takes `number` rounded to
    // a whole number, "%@" takes `text`, "%%" is a percent sign.
    [[nodiscard]] static QString format(const QString& pattern, double number, const QString& text = {});

private:
    void setupWindow();
    void setupUI();
    void updateContent(const QString& title, const QString& message, bool showProgress);
    QPushButton* makeButton(const QString& title, bool isPrimary);
    void setButtons(const QList<QPushButton*>& buttons);
    void bringToFront();
    void centreOn(platform::DisplayId displayID, bool anyScreen);
    // Queues `work` on the main thread while the window lives.
    void onMain(std::function<void(UpdateNotificationWindow&)> work);

    void installButtonClicked();
    void nextInstallButtonClicked();
    void closeButtonClickedToBlock();
    void closeButtonClicked();

    QVBoxLayout* m_stackView = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QWidget* m_buttonColumn = nullptr;
    QList<QPushButton*> m_buttons;
    Answer m_completionHandler;
    std::function<void()> m_completionBlock;
};

} // namespace daderuz::ui
