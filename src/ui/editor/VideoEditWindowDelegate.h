// The delegate the editor view installs on its window: a close asked for by
// the user is refused and turned into "ShowExitConfirmation" with the
// editor's identifier, so that the editor can ask whether to save; once
// `foreClose` is set (the registry closing the editor itself) the window
// closes without asking.
//
// Main thread only.
#pragma once

#include "shell/WindowDelegate.h"

#include <QString>

namespace daderuz::ui {

class VideoEditWindowDelegate : public shell::WindowDelegate {
    Q_OBJECT
public:
    explicit VideoEditWindowDelegate(QString identifier, QObject* parent = nullptr);

    bool foreClose = false;
    const QString identifier;

    bool windowShouldClose(QWidget* window) override;
    void prepareForcedClose() override { foreClose = true; }
};

} // namespace daderuz::ui
