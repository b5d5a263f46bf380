#include "base/Log.h"
#include "shell/WindowManager.h"
#include "ui/ViewFactories.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Daderuz needs a graphical session: no DISPLAY is set.\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Daderuz"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The registry sits below the views it hosts: it gets their makers here.
    daderuz::shell::WindowManager::shared().setViewFactories(daderuz::ui::viewFactories());
    LOGI("Daderuz started");
    return QApplication::exec();
}
