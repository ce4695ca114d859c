/*
 * Finds skin files by going from an object's name to a file name and then through a listing of the
 * skin's folder. Nothing is cached, so each lookup reads the folder again and sees files added
 * meanwhile.
 */
#include "CommonClasses/lumSkinTool.h"

#include <QDir>

#include "services/ApplicationFolder.h"

QString lumSkinTool::skinsRoot() {
    return applicationFolder() + QStringLiteral("/Skins/");
}

QFileInfoList lumSkinTool::skinFiles(const QString& skin) {
    const QDir folder(skinsRoot() + skin);
    if (!folder.exists()) return {};
    return folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
}

QString lumSkinTool::skinFilePath(const QString& name, const QString& skin) {
    const QString wanted = name + QStringLiteral(".skn");
    QString found;
    for (const QFileInfo& info : skinFiles(skin)) {
        if (info.fileName().compare(wanted, Qt::CaseSensitive) == 0) found = info.absoluteFilePath();
    }
    return found;
}

QString lumSkinTool::skinFileFor(const QObject* object, const QString& skin) {
    // A null object gives an empty path; an object without a name looks for a file called just
    // ".skn".
    return object ? skinFilePath(object->objectName(), skin) : QString();
}
