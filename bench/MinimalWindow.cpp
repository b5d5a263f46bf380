// The baseline of the launch measurement: a Qt Widgets program that shows
// one window and waits.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("baseline"));
    window.resize(480, 320);
    window.show();
    return QApplication::exec();
}
