/*
 * Brings a widget into its final layout, grabs it and saves it as a PNG, printing the name and
 * size and recording the path on success only.
 */
#include "GalleryWriter.h"

#include <QApplication>
#include <QLayout>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

bool GalleryWriter::shoot(QWidget* widget, const QString& name) {
    // Layouts and style sheets settle only once the widget is polished and laid out.
    widget->ensurePolished();
    // A widget may have no layout, and layout() is then null.
    if (widget->layout()) widget->layout()->activate();
    QApplication::processEvents();
    const QPixmap picture = widget->grab();
    const QString path = mFolder + '/' + name + QStringLiteral(".png");
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(name + QStringLiteral(".png")), picture.width(), picture.height());
    std::fflush(stdout);
    mWritten << path;
    return true;
}
