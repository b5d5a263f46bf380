// The about page: the application's icon, name, version line ("Version
// 1.0.0 (1)") and copyright line. Five taps on the copyright line within 3.0
// seconds open the developer panel over the settings window; the count then
// starts again. The taps are counted only while the page lives.
//
// Main thread only.
#pragma once

#include "base/Clock.h"
#include "ui/settings/TestPanelView.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;

namespace daderuz::account {
class SettingsViewModel;
}

namespace daderuz::ui {



class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    // `clock` times the taps (the process clock unless given).
    explicit AboutSettingsView(account::SettingsViewModel& viewModel, const base::Clock* clock = nullptr,
                               QWidget* parent = nullptr);

    [[nodiscard]] QLabel* nameLabel() const { return m_name; }
    [[nodiscard]] QLabel* versionLabel() const { return m_version; }
    [[nodiscard]] QLabel* copyrightLabel() const { return m_copyright; }
    // The developer panel while it is shown.
    [[nodiscard]] TestPanelView* testPanel() const { return m_panel; }

    void registerTap();

    // "<Version> <version> (<build>)", with "1.0.0" and "1" for empty parts.
    [[nodiscard]] static QString versionLine(const QString& version, const QString& build);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildTexts();

    account::SettingsViewModel& m_viewModel;
    const base::Clock& m_clock;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_version;
    QLabel* m_copyright;
    std::vector<int64_t> m_tapTimesNs;
    QPointer<TestPanelView> m_panel;
};

} // namespace daderuz::ui
