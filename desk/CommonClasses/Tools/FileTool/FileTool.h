#pragma once
// Small helpers for paths written with "/" separators.
#include <QObject>
#include <QString>

class lumFileTool : public QObject {
    Q_OBJECT
public:
    // Makes the folder part of the path (with all missing parents) and creates the
    // file when it does not exist; an existing file keeps its contents. False when the
    // path has no "/", the folder cannot be made or the file cannot be opened.
    // The process's current directory is never changed.
    static bool createFile(const QString& path);
    // The text before the last "/"; empty when there is none.
    static QString dirOfPath(const QString& path);
    // The text after the last "/"; the whole path when there is none.
    static QString fileNameOfPath(const QString& path);
};
