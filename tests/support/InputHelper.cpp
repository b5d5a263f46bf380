// Test helper: one window that stays until killed, at 0,0 with the size
// given, whose cursor the test chooses, optionally with a focused line edit.
//
//   dz_input_helper cursor <name>|bitmap [width height [x y]]
//   dz_input_helper lineedit <text> [password]
//
// "bitmap" shows a cursor made from a 16 × 16 pattern (a shape no theme
// has). Prints "ready" once the window is shown (and focused); with a line
// edit, followed by the screen rectangle of its second character as its
// accessibility interface gives it.
#include <QAccessible>
#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: dz_input_helper cursor <name>|bitmap [w h] | lineedit <text> [password]\n");
        return 2;
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("dz_input_helper"));
    const bool lineEdit = std::strcmp(argv[1], "lineedit") == 0;
    QLineEdit* edit = nullptr;
    if (lineEdit) {
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit(QString::fromUtf8(argv[2]), &window);
        if (argc > 3 && std::strcmp(argv[3], "password") == 0)
            edit->setEchoMode(QLineEdit::Password);
        layout->addWidget(edit);
        window.setGeometry(0, 0, 400, 80);
    } else {
        const int w = argc > 4 ? std::atoi(argv[3]) : 1920;
        const int h = argc > 4 ? std::atoi(argv[4]) : 1080;
        const int x = argc > 6 ? std::atoi(argv[5]) : 0;
        const int y = argc > 6 ? std::atoi(argv[6]) : 0;
        window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(x, y, w, h);
        if (std::strcmp(argv[2], "bitmap") == 0) {
            QBitmap bits(16, 16);
            bits.fill(Qt::color0);
            QBitmap mask(16, 16);
            mask.fill(Qt::color1);
            QImage pattern(16, 16, QImage::Format_Mono);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    pattern.setPixel(x, y, ((x / 4 + y / 4) % 2) ? 1 : 0);
            window.setCursor(QCursor(QBitmap::fromImage(pattern), mask, 3, 5));
        } else {
            // A named cursor straight from the theme, as toolkits ask for it.
            static const struct {
                const char* name;
                Qt::CursorShape shape;
            } shapes[] = {{"arrow", Qt::ArrowCursor},       {"ibeam", Qt::IBeamCursor},
                          {"cross", Qt::CrossCursor},       {"pointing", Qt::PointingHandCursor},
                          {"closedhand", Qt::ClosedHandCursor}, {"openhand", Qt::OpenHandCursor},
                          {"forbidden", Qt::ForbiddenCursor}, {"busy", Qt::BusyCursor},
                          {"wait", Qt::WaitCursor}};
            for (const auto& s : shapes)
                if (std::strcmp(argv[2], s.name) == 0)
                    window.setCursor(s.shape);
        }
    }
    window.show();
    QTimer::singleShot(300, [&] {
        window.activateWindow();
        if (edit) {
            edit->setFocus();
            edit->setCursorPosition(edit->text().size());
        }
        if (edit) {
            // Where the accessibility bus will say the second character is.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
            const QRect r = iface && iface->textInterface() ? iface->textInterface()->characterRect(1) : QRect();
            std::printf("ready %d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
        } else {
            std::printf("ready\n");
        }
        std::fflush(stdout);
    });
    return app.exec();
}
