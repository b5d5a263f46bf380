// The main window's view, where a recording is set up and started.
//
// Main thread only.
#pragma once

#include "ui/HostedView.h"

namespace daderuz::ui {

class ContentView : public HostedView {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{340, 650};

    explicit ContentView(QWidget* parent = nullptr);
};

} // namespace daderuz::ui
