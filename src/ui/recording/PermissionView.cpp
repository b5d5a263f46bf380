#include "ui/recording/PermissionView.h"

namespace daderuz::ui {

PermissionView::PermissionView(record::PermissionManager& permissionManager, project::LanguageManager& languageManager,
                               QWidget* parent)
    : HostedView(QStringLiteral("PermissionView"), kIdealSize, parent),
      m_permissionManager(permissionManager),
      m_languageManager(languageManager)
{
}

} // namespace daderuz::ui
