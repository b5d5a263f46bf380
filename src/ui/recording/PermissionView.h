// The permission window's view, observing the permission manager.
//
// Main thread only.
#pragma once

#include "ui/HostedView.h"

namespace daderuz::record {
class PermissionManager;
}

namespace daderuz::ui {

class PermissionView : public HostedView {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{400, 300};

    explicit PermissionView(record::PermissionManager& permissionManager, QWidget* parent = nullptr);

    [[nodiscard]] record::PermissionManager& permissionManager() const { return m_permissionManager; }

private:
    record::PermissionManager& m_permissionManager;
};

} // namespace daderuz::ui
