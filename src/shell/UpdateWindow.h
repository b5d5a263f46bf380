// What the update driver asks of the update window (the panel itself lives
// in ui/update, above this library; the application registers its maker
// with CustomUserDriver::setWindowFactory()).
//
// Every operation may be called from any thread and takes effect on the
// main thread. Each closure handed over answers at most once.
#pragma once

#include "platform/Screens.h"
#include "platform/Updater.h"

#include <QString>

#include <functional>

namespace daderuz::shell {

class UpdateWindow {
public:
    // The user's answer to the update prompt: a choice and an install mode
    // (1 install now, 2 install on the next launch).
    using Answer = std::function<void(platform::UpdateChoice choice, int installMode)>;

    virtual ~UpdateWindow();

    virtual void showChecking(std::function<void()> onCancel) = 0;
    virtual void showUpdateAvailable(bool installerReady, Answer completion) = 0;
    virtual void showDownloading(double progressPercent) = 0;
    virtual void showReadyToInstall(std::function<void()> completion) = 0;
    virtual void showUpToDate() = 0;
    virtual void showError(const QString& description) = 0;
    virtual void moveToCenter(platform::DisplayId displayID) = 0;
    virtual void closeWindow() = 0;
};

} // namespace daderuz::shell
