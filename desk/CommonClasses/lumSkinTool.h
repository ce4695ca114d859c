#ifndef LUMSKINTOOL_H
#define LUMSKINTOOL_H

#include <QFileInfoList>
#include <QObject>
#include <QString>

// Finds a window's style sheet in the skin folders beside the program:
// <application folder>/Skins/<skin>/<objectName>.skn. Only static operations.
class lumSkinTool : public QObject {
    Q_OBJECT
public:
    static QString skinsRoot();
    // The plain files (no folders) of one skin folder, in the folder's own order.
    static QFileInfoList skinFiles(const QString& skin);
    // The file named exactly name + ".skn" (letter case counts, so a skin behaves the
    // same on every file system); empty when there is none.
    static QString skinFilePath(const QString& name, const QString& skin);
    static QString skinFileFor(const QObject* object, const QString& skin);

private:
    lumSkinTool() = delete;
};

#endif  // LUMSKINTOOL_H
