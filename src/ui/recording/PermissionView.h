// The permission window's view (400 x 500): what the two permissions
// recording needs are for, whether each is granted, a button asking for each
// missing one, and a restart of the application (a screen-recording grant
// takes effect only in a new process).
//
// It keeps no state of its own: the cards follow the permission manager's
// published grants, and the manager closes the window once both are granted.
// Each time the view is shown it has the manager check again.
//
// The restart starts this executable anew, with no arguments, through the
// one relaunch helper (the new process starts once this one has exited), and
// then quits the application the normal way. When the helper cannot be
// started the application stays.
//
// Main thread only.
#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace daderuz::project {
class LanguageManager;
}
namespace daderuz::record {
class PermissionManager;
}

namespace daderuz::ui {

class PermissionCard;

class PermissionView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{400, 500};

    PermissionView(record::PermissionManager& permissionManager, project::LanguageManager& languageManager,
                   QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return kIdealSize; }

    [[nodiscard]] record::PermissionManager& permissionManager() const { return m_permissionManager; }
    [[nodiscard]] project::LanguageManager& languageManager() const { return m_languageManager; }

    [[nodiscard]] PermissionCard* accessibilityCard() const { return m_accessibility; }
    [[nodiscard]] PermissionCard* screenRecordingCard() const { return m_screenRecording; }
    [[nodiscard]] QAbstractButton* restartButton() const { return m_restart; }

    // Starts this program again once this process has exited, then quits.
    static void restartApplication();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showGrants();
    void rebuildTexts();

    record::PermissionManager& m_permissionManager;
    project::LanguageManager& m_languageManager;
    QLabel* m_title;
    QLabel* m_description;
    PermissionCard* m_accessibility;
    PermissionCard* m_screenRecording;
    QLabel* m_restartRequired;
    QAbstractButton* m_restart;
};

} // namespace daderuz::ui
