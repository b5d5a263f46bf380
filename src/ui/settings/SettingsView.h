// The settings window's view.
//
// Main thread only.
#pragma once

#include "ui/HostedView.h"

namespace daderuz::ui {

class SettingsView : public HostedView {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{900, 650};

    explicit SettingsView(QWidget* parent = nullptr);
};

} // namespace daderuz::ui
