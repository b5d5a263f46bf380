#include "ui/settings/SettingsView.h"

namespace daderuz::ui {

SettingsView::SettingsView(QWidget* parent) : HostedView(QStringLiteral("SettingsView"), kIdealSize, parent) {}

} // namespace daderuz::ui
