/*
 * Refuses a close the user asks for and posts "ShowExitConfirmation" with the editor's identifier
 * instead. Once a forced close has been prepared, the window closes without asking.
 */
#include "ui/editor/VideoEditWindowDelegate.h"

#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"

namespace daderuz::ui {

VideoEditWindowDelegate::VideoEditWindowDelegate(QString identifier, QObject* parent)
    : shell::WindowDelegate(parent), identifier(std::move(identifier))
{
}

bool VideoEditWindowDelegate::windowShouldClose(QWidget*)
{
    if (foreClose)
        return true;
    base::NotificationCenter::defaultCenter().post(base::notifications::kShowExitConfirmation,
                                                   {{QString::fromLatin1(base::notifications::kIdentifierKey), identifier}});
    return false;
}

} // namespace daderuz::ui
