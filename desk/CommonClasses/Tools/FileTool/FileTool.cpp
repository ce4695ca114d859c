#include "CommonClasses/Tools/FileTool/FileTool.h"

#include <QDir>
#include <QFile>

bool lumFileTool::createFile(const QString& path) {
    const QString folder = dirOfPath(path);
    if (folder.isEmpty() || !QDir().mkpath(folder)) return false;
    // Opened by its full path: changing the current directory would race with every
    // other thread that opens a relative path.
    QFile file(folder + QLatin1Char('/') + fileNameOfPath(path));
    const bool opened = file.open(QIODevice::ReadWrite);
    file.close();
    return opened;
}

QString lumFileTool::dirOfPath(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString lumFileTool::fileNameOfPath(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
