// Renders each SVG given on the command line to a PNG beside it, at twice
// the SVG's nominal size (rounded to whole pixels), transparent elsewhere.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString source = QString::fromLocal8Bit(argv[i]);
        QSvgRenderer svg(source);
        if (!svg.isValid()) {
            std::fprintf(stderr, "not a valid SVG: %s\n", argv[i]);
            ++failures;
            continue;
        }
        const QSizeF nominal = svg.viewBoxF().size();
        const QSize size(int(std::lround(nominal.width() * 2)), int(std::lround(nominal.height() * 2)));
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        painter.end();
        QString target = source;
        target.replace(QStringLiteral(".svg"), QStringLiteral(".png"));
        if (!image.save(target, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
