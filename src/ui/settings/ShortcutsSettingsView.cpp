/*
 * Builds the shortcuts page: one ShortcutRecorder per entry of kRows, each wrapped in a
 * SettingsItem and added to a group with dividers, so the row index used by the accessors is the
 * kRows index.
 */
#include "ui/settings/ShortcutsSettingsView.h"

#include "base/ShortcutNames.h"
#include "project/LanguageManager.h"
#include "ui/settings/SettingsItem.h"
#include "ui/settings/ShortcutRecorder.h"

#include <QVBoxLayout>

namespace daderuz::ui {

namespace {

struct Row {
    const char* labelKey;
    const char* name;
};
// This order fixes the indices that recorder() and item() use: 0 stop, 1 pause/resume, 2 cancel.
constexpr std::array<Row, 3> kRows{{
    {"stop", base::shortcuts::kStop},
    {"pause_resume", base::shortcuts::kPauseResume},
    {"cancel_record", base::shortcuts::kCancel},
}};

} // namespace

ShortcutsSettingsView::ShortcutsSettingsView(shell::GlobalShortcuts& shortcuts, QWidget* parent) : QWidget(parent)
{
    auto* group = new SettingsGroup(true, this);
    for (size_t i = 0; i < kRows.size(); ++i) {
        m_recorders[i] = new ShortcutRecorder(shortcuts, QString::fromLatin1(kRows[i].name));
        m_items[i] = new SettingsItem(QString(), m_recorders[i]);
        group->addRow(m_items[i]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    // The items start unlabelled; this observer localises each labelKey now and again on every
    // language change.
    project::LanguageManager::observeLanguage(this, [this] {
        for (size_t i = 0; i < kRows.size(); ++i)
            m_items[i]->setLabel(project::localized(QString::fromLatin1(kRows[i].labelKey)));
    });
}

} // namespace daderuz::ui
