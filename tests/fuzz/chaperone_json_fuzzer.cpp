// SteamVR's chaperone file of any content: its universes are read, a read universe is
// rewritten in place losing no key and changing only what the record models, and the
// written document is JSON again.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <cstdlib>

#include "quiet_qt.h"

#include "CommonClasses/Tools/lumJsonTool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    const QList<lumBoundaryInfo> infos = lumJsonTool::readBoundaryInfos(document);

    for (const QJsonValue& value : document.object().value("universes").toArray()) {
        lumBoundaryInfo info;
        if (!lumJsonTool::readBoundaryInfo(value, info)) continue;
        const QJsonObject before = value.toObject();
        QJsonObject universe = before;
        lumJsonTool::updateBoundaryInfo(universe, info);
        static const QSet<QString> modelled{"collision_bounds", "play_area", "seated",
                                            "standing",         "time",      "universeID"};
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!universe.contains(it.key())) std::abort();  // a key was lost
            if (!modelled.contains(it.key()) && universe.value(it.key()) != it.value())
                std::abort();  // another program's value was changed
        }
        // A seat pose keeps what the record does not model; one that did not read stays whole.
        for (const char* seat : {"seated", "standing"}) {
            const QJsonValue was = before.value(seat);
            const QJsonValue now = universe.value(seat);
            if (!was.isObject()) {
                if (now != was) std::abort();
                continue;
            }
            const QJsonObject wasObject = was.toObject();
            for (auto it = wasObject.begin(); it != wasObject.end(); ++it)
                if (it.key() != "translation" && it.key() != "yaw" && now.toObject().value(it.key()) != it.value())
                    std::abort();
        }
    }

    QJsonParseError error{};
    const QJsonDocument written = QJsonDocument::fromJson(lumJsonTool::writeBoundaryInfos(infos).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !written.isObject()) std::abort();
    return 0;
}
