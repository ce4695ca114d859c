// steamvr_restore.json of any content (a damaged or hand-edited record): read without fault,
// never an empty folder (it would be given to vrpathreg), and what it holds reads back the same
// once written again.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "quiet_qt.h"
#include "services/SavedDriverFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::optional<SavedDrivers> saved = SavedDriverFile::parse(content);
    if (!saved) return 0;
    if (saved->externalDrivers.contains(QString())) std::abort();

    QJsonObject again;
    again.insert(QStringLiteral("externalDrivers"), QJsonArray::fromStringList(saved->externalDrivers));
    again.insert(QStringLiteral("homeDriverMoved"), saved->homeDriverMoved);
    const std::optional<SavedDrivers> reread = SavedDriverFile::parse(QJsonDocument(again).toJson());
    if (!reread || reread->externalDrivers != saved->externalDrivers ||
        reread->homeDriverMoved != saved->homeDriverMoved)
        std::abort();
    return 0;
}
