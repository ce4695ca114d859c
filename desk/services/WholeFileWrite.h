#pragma once
// Replacing a file the program owns with new content, checked end to end.
//
// A write into the file system's cache can fail later than the call that made it (a full
// disk): the new content is flushed and its size on disk compared with what was written
// before it takes the old file's place, so a failed write never replaces a file with a
// shorter or empty one. The old file is then left exactly as it was.
#include <QByteArray>
#include <QString>

// True when `path` now holds exactly `content`; otherwise false, the old file unchanged,
// and the reason (with the path) in *reason when given.
bool writeWholeFile(const QString& path, const QByteArray& content, QString* reason = nullptr);

// Whether the folder takes a new file of `probeSize` bytes (written, checked and removed
// again): false on a full disk or a folder that cannot be written; the reason in *reason.
bool folderTakesWrites(const QString& folder, qint64 probeSize, QString* reason = nullptr);
