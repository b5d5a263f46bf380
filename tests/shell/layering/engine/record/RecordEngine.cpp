// A recording engine that opens a window itself and waits for the main
// thread to do it: the layering check must refuse both.
#include "shell/WindowManager.h"

void openEditor()
{
    daderuz::base::runOnMainAndWait([] { daderuz::shell::WindowManager::shared().openMainWindow(); });
}
