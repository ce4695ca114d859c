/*
 * Turns the record into JSON text and back, and keeps it in one file whose path is worked out
 * afresh on each call. load passes the file's bytes to parse, which touches no file itself. save
 * writes the text, then reads the file again to prove it. Nothing is kept in memory between calls,
 * so the file is the only state.
 */
#include "services/SavedDriverFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "services/ApplicationFolder.h"
#include "services/LogManager.h"
#include "services/WholeFileWrite.h"

namespace {

// The leading slash is the separator, since path() joins this straight onto applicationFolder().
constexpr const char* kFileName = "/steamvr_restore.json";
// Both key names are part of the file format: after a rename, a record already on disk would read
// as an empty list and false.
constexpr const char* kDriversKey = "externalDrivers";
constexpr const char* kMovedKey = "homeDriverMoved";

}  // namespace

QString SavedDriverFile::path() {
    return applicationFolder() + QLatin1String(kFileName);
}

std::optional<SavedDrivers> SavedDriverFile::load() {
    QFile file(path());
    // A missing file gives nothing without a log line; one that exists but fails to open or parse
    // is logged.
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        LogManager::error(QStringLiteral("saved SteamVR drivers unreadable: %1").arg(file.errorString()));
        return std::nullopt;
    }
    QString error;
    const std::optional<SavedDrivers> saved = parse(file.readAll(), &error);
    if (!saved) LogManager::error(QStringLiteral("saved SteamVR drivers damaged: %1").arg(error));
    return saved;
}

std::optional<SavedDrivers> SavedDriverFile::parse(const QByteArray& content, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    // fromJson gives a null document for broken text, so this one test catches that as well as
    // valid JSON of another kind, such as an array.
    if (!document.isObject()) {
        if (error) *error = parseError.errorString();
        return std::nullopt;
    }
    SavedDrivers saved;
    // A missing key, or one that holds no array, gives an empty list and not a failure. ["C:/a",
    // "", 5] yields just "C:/a".
    for (const QJsonValue& folder : document.object().value(kDriversKey).toArray())
        if (folder.isString() && !folder.toString().isEmpty()) saved.externalDrivers << folder.toString();
    // Only a JSON true counts; a missing key or the text "true" reads as false.
    saved.homeDriverMoved = document.object().value(kMovedKey).toBool(false);
    return saved;
}

bool SavedDriverFile::save(const SavedDrivers& saved) {
    QJsonObject object;
    object.insert(kDriversKey, QJsonArray::fromStringList(saved.externalDrivers));
    object.insert(kMovedKey, saved.homeDriverMoved);
    const QByteArray content = QJsonDocument(object).toJson();
    QString reason;
    if (!writeWholeFile(path(), content, &reason)) {
        LogManager::notice(QStringLiteral("saved SteamVR drivers not written: %1").arg(reason));
        return false;
    }
    // What is taken from SteamVR relies on this record alone: it counts as written only
    // when it reads back as written.
    QFile file(path());
    // Opened without text mode, so the comparison is byte for byte, line ends included.
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != content) {
        LogManager::notice(QStringLiteral("saved SteamVR drivers not written: %1 does not read back").arg(path()));
        return false;
    }
    return true;
}

void SavedDriverFile::remove() {
    QFile::remove(path());
}
