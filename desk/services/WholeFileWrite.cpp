#include "services/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

void setReason(QString* reason, const QString& path, const QString& why) {
    if (reason) *reason = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
}

}  // namespace

bool writeWholeFile(const QString& path, const QByteArray& content, QString* reason) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setReason(reason, path, file.errorString());
        return false;
    }
    // A buffered write that fails on a full disk is not seen by commit(): flush it here and
    // compare what reached the file with what was meant to.
    const qint64 written = file.write(content);
    const bool flushed = file.flush();
    if (written != content.size() || !flushed || file.error() != QFileDevice::NoError ||
        file.size() != content.size()) {
        setReason(reason, path,
                  file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the disk took only part of it"));
        file.cancelWriting();
        file.commit();  // ends the cancelled write: the old file stays
        return false;
    }
    if (!file.commit()) {
        setReason(reason, path, file.errorString());
        return false;
    }
    return true;
}

bool folderTakesWrites(const QString& folder, qint64 probeSize, QString* reason) {
    if (!QDir().mkpath(folder)) {
        setReason(reason, folder, QStringLiteral("the folder cannot be created"));
        return false;
    }
    const QString probe = folder + QStringLiteral("/.beamdesk-write-check");
    const bool written = writeWholeFile(probe, QByteArray(static_cast<int>(probeSize), '\n'), reason);
    QFile::remove(probe);
    return written;
}
