#include "base/Log.h"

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
    LOGI("Daderuz started");
    return QApplication::exec();
}
