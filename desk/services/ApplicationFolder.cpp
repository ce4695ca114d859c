/*
 * Derives the program's folder and names from the path of its executable, with an environment
 * override for the folder alone.
 */
#include "services/ApplicationFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtGlobal>

#include "plat/dynamic_library.h"

namespace {

QString programFilePath() {
    // Qt needs the application object to tell this path; before that the platform layer is asked.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QString::fromStdString(plat::program_path());
}

}  // namespace

QString applicationFolder() {
    const QString overridden = qEnvironmentVariable(kApplicationFolderVariable);
    if (!overridden.isEmpty()) return overridden;
    return QFileInfo(programFilePath()).absolutePath();
}

QString applicationBaseName() {
    // Only the last suffix is cut: "a.b.exe" gives "a.b".
    return QFileInfo(programFilePath()).completeBaseName();
}

QString applicationFileName() {
    return QFileInfo(programFilePath()).fileName();
}
