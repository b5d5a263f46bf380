#include "platform/null/QtWindowSystem.h"

#include <QWidget>

namespace daderuz::platform {

bool QtWindowSystem::isAbove(const QWidget* upper, const QWidget* lower) const
{
    // Without a window system only the levels tell.
    return upper && lower && upper->isVisible() && lower->isVisible() && level(upper) > level(lower);
}

bool QtWindowSystem::isShownOnAllWorkspaces(const QWidget* window) const
{
    return requestedOnAllWorkspaces(window).value_or(false);
}

} // namespace daderuz::platform
