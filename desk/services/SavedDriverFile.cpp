#include "services/SavedDriverFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "services/ApplicationFolder.h"
#include "services/LogManager.h"

namespace {

constexpr const char* kFileName = "/steamvr_restore.json";
constexpr const char* kDriversKey = "externalDrivers";
constexpr const char* kMovedKey = "homeDriverMoved";

}  // namespace

QString SavedDriverFile::path() {
    return applicationFolder() + QLatin1String(kFileName);
}

std::optional<SavedDrivers> SavedDriverFile::load() {
    QFile file(path());
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        LogManager::error(QStringLiteral("saved SteamVR drivers unreadable: %1").arg(file.errorString()));
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        LogManager::error(QStringLiteral("saved SteamVR drivers damaged: %1").arg(error.errorString()));
        return std::nullopt;
    }
    SavedDrivers saved;
    for (const QJsonValue& folder : document.object().value(kDriversKey).toArray())
        if (folder.isString() && !folder.toString().isEmpty()) saved.externalDrivers << folder.toString();
    saved.homeDriverMoved = document.object().value(kMovedKey).toBool(false);
    return saved;
}

bool SavedDriverFile::save(const SavedDrivers& saved) {
    QJsonObject object;
    object.insert(kDriversKey, QJsonArray::fromStringList(saved.externalDrivers));
    object.insert(kMovedKey, saved.homeDriverMoved);
    QSaveFile file(path());
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) >= 0 && file.commit())
        return true;
    LogManager::error(QStringLiteral("saved SteamVR drivers not written: %1").arg(file.errorString()));
    return false;
}

void SavedDriverFile::remove() {
    QFile::remove(path());
}
