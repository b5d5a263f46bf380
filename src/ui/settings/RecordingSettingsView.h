// The recording settings page: whether the windows that show the desktop's
// files are left out of the recorded picture ("desktopFilesIgnore"), stored
// as the toggle changes.
//
// Main thread only.
#pragma once

#include <QWidget>

class QCheckBox;

namespace daderuz::ui {

class SettingsItem;

class RecordingSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit RecordingSettingsView(QWidget* parent = nullptr);
    [[nodiscard]] QCheckBox* toggle() const { return m_toggle; }

private:
    SettingsItem* m_item;
    QCheckBox* m_toggle;
};

} // namespace daderuz::ui
