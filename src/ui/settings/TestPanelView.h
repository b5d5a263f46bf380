// The developer panel, a sheet over the settings window: the development
// switch ("isDev", which selects the account service's development server)
// and the restart.
//
// Every change of the switch stores it at once and signs the user out,
// keeping the windows. The restart signs out, waits until the stored record
// is gone, asks the relaunch helper to start this executable again once this
// process has exited, and quits the application the normal way (when the
// helper could not be started the application keeps running).
//
// Texts are fixed Chinese texts in every interface language.
//
// Main thread only.
#pragma once

#include "ui/common/Dialogs.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace daderuz::account {
class SettingsViewModel;
}

namespace daderuz::ui {

class TestPanelView : public Dialog {
    Q_OBJECT
public:
    explicit TestPanelView(account::SettingsViewModel& viewModel, QWidget* parent = nullptr);

    [[nodiscard]] QCheckBox* devSwitch() const { return m_switch; }
    [[nodiscard]] QPushButton* restartButton() const { return m_restart; }
    [[nodiscard]] QToolButton* closeButton() const { return m_close; }

    void restart();

private:
    void paintRestartButton(bool isDev);

    account::SettingsViewModel& m_viewModel;
    QCheckBox* m_switch;
    QPushButton* m_restart;
    QToolButton* m_close;
    bool m_restarting = false;
};

} // namespace daderuz::ui
