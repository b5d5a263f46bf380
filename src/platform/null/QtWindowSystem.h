// WindowSystem with Qt alone, for platforms other than xcb (offscreen tests)
// and DADERUZ_PLATFORM=null: workspaces are remembered, not applied, and
// stacking is Qt's.
//
// Main thread only.
#pragma once

#include "platform/WindowSystem.h"

namespace daderuz::platform {

class QtWindowSystem : public WindowSystem {
public:
    [[nodiscard]] bool isAbove(const QWidget* upper, const QWidget* lower) const override;
    [[nodiscard]] bool isShownOnAllWorkspaces(const QWidget* window) const override;
    [[nodiscard]] bool windowManagerRunning() const override { return false; }
    [[nodiscard]] bool compositorRunning() const override { return false; }

protected:
    void applyBeforeMap(QWidget*) override {}
    void applyWhileMapped(QWidget*) override {}
    void applyLevel(QWidget*) override {}
    void applyAfterMap(QWidget*) override {}
};

} // namespace daderuz::platform
