// The shortcuts page: one recorder each for the stop, pause/resume and
// cancel shortcuts, separated by divider lines. The page keeps no state: the
// recorders read and write the global shortcut facility.
//
// Main thread only.
#pragma once

#include <QWidget>

#include <array>

namespace daderuz::shell {
class GlobalShortcuts;
}

namespace daderuz::ui {

class SettingsItem;
class ShortcutRecorder;

class ShortcutsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSettingsView(shell::GlobalShortcuts& shortcuts, QWidget* parent = nullptr);

    // 0 stop, 1 pause/resume, 2 cancel.
    [[nodiscard]] ShortcutRecorder* recorder(int row) const { return m_recorders.at(row); }
    [[nodiscard]] SettingsItem* item(int row) const { return m_items.at(row); }

private:
    std::array<SettingsItem*, 3> m_items{};
    std::array<ShortcutRecorder*, 3> m_recorders{};
};

} // namespace daderuz::ui
