// The login window's view.
//
// Main thread only.
#pragma once

#include "ui/HostedView.h"

namespace daderuz::ui {

class LoginView : public HostedView {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{300, 500};

    explicit LoginView(QWidget* parent = nullptr);
};

} // namespace daderuz::ui
