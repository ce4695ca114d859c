#pragma once
// Every still picture of the compiled-in tree: its file name, size and how to draw it.
#include <QImage>
#include <QString>
#include <QVector>
#include <functional>

namespace art {

struct Picture {
    QString name;  // file name under resources/, with ".png"
    QSize size;
    std::function<void(QPainter&, const QRectF&)> draw;
};

QVector<Picture> catalogue();

// The program icon at any size (also written as .ico).
QImage programIcon(int size);
// Frames of the "detecting" spinner, drawn over the page ground.
QVector<QImage> spinnerFrames(int size, int count);

}  // namespace art
