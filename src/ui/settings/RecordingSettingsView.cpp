/*
 * Builds the recording page: one toggle, inside a group without dividers, whose state is read from
 * the stored setting once at construction and written back on every change.
 */
#include "ui/settings/RecordingSettingsView.h"

#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "ui/settings/SettingsItem.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace daderuz::ui {

RecordingSettingsView::RecordingSettingsView(QWidget* parent) : QWidget(parent), m_toggle(new QCheckBox)
{
    m_toggle->setChecked(base::Defaults::desktopFilesIgnore());
    connect(m_toggle, &QCheckBox::toggled, this, [](bool on) { base::Defaults::setDesktopFilesIgnore(on); });
    auto* group = new SettingsGroup(false, this);
    m_item = new SettingsItem(QString(), m_toggle);
    group->addRow(m_item);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    // The item starts with an empty label; this observer fills it with the localised text and
    // refills it whenever the interface language changes.
    project::LanguageManager::observeLanguage(
        this, [this] { m_item->setLabel(project::localized(QStringLiteral("desktop_files_ignore"))); });
}

} // namespace daderuz::ui
