// The permission window's view, observing the permission manager and the
// language manager.
//
// Main thread only.
#pragma once

#include "ui/HostedView.h"

namespace daderuz::project {
class LanguageManager;
}
namespace daderuz::record {
class PermissionManager;
}

namespace daderuz::ui {

class PermissionView : public HostedView {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{400, 300};

    PermissionView(record::PermissionManager& permissionManager, project::LanguageManager& languageManager,
                   QWidget* parent = nullptr);

    [[nodiscard]] record::PermissionManager& permissionManager() const { return m_permissionManager; }
    [[nodiscard]] project::LanguageManager& languageManager() const { return m_languageManager; }

private:
    record::PermissionManager& m_permissionManager;
    project::LanguageManager& m_languageManager;
};

} // namespace daderuz::ui
