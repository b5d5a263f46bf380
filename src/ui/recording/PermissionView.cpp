#include "ui/recording/PermissionView.h"

namespace daderuz::ui {

PermissionView::PermissionView(record::PermissionManager& permissionManager, QWidget* parent)
    : HostedView(QStringLiteral("PermissionView"), kIdealSize, parent), m_permissionManager(permissionManager)
{
}

} // namespace daderuz::ui
