// SteamVR's play-area file of any content: when it is rewritten, only the streaming
// universe changes, and in it only what its play area and seat poses need; every
// other universe, every other key (ours or another program's) stays as it was read.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cstdlib>

#include "quiet_qt.h"
#include "CommonClasses/Tools/lumJsonTool.h"
#include "services/DriverManager.h"
#include "services/DriverManagerFileContent.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool isStreamingUniverse(const QJsonValue& value) {
    lumBoundaryInfo info;
    return lumJsonTool::readBoundaryInfo(value, info) && info.universeID == kStreamingUniverseId;
}

// A seat pose keeps every key but the two the rewrite sets.
void requireSeatKept(const QJsonValue& before, const QJsonValue& after) {
    if (!before.isObject()) {
        require(after == before);
        return;
    }
    const QJsonObject was = before.toObject();
    const QJsonObject now = after.toObject();
    require(after.isObject());
    for (auto it = was.begin(); it != was.end(); ++it)
        if (it.key() != "translation" && it.key() != "yaw") require(now.value(it.key()) == it.value());
}

void requireStreamingUniverseKept(const QJsonObject& before, const QJsonObject& after) {
    static const QSet<QString> rewritten{"collision_bounds", "play_area", "time", "universeID"};
    for (auto it = before.begin(); it != before.end(); ++it) {
        require(after.contains(it.key()));
        if (it.key() == "seated" || it.key() == "standing")
            requireSeatKept(it.value(), after.value(it.key()));
        else if (!rewritten.contains(it.key()))
            require(after.value(it.key()) == it.value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::optional<QJsonObject> rewritten = chaperoneWithStreamingUniverse(content, QStringLiteral("fuzz"));
    if (!rewritten) return 0;

    const QJsonObject before = QJsonDocument::fromJson(content).object();
    for (auto it = before.begin(); it != before.end(); ++it)
        if (it.key() != "universes") require(rewritten->value(it.key()) == it.value());

    const QJsonArray was = before.value("universes").toArray();
    const QJsonArray now = rewritten->value("universes").toArray();
    bool found = false;
    for (int i = 0; i < was.size(); ++i) {
        require(i < now.size());
        if (isStreamingUniverse(was.at(i))) {
            found = true;
            requireStreamingUniverseKept(was.at(i).toObject(), now.at(i).toObject());
        } else {
            require(now.at(i) == was.at(i));
        }
    }
    // A missing streaming universe is added after the others, and only then.
    require(now.size() == was.size() + (found ? 0 : 1));
    if (!found) require(isStreamingUniverse(now.last()));

    QJsonParseError error{};
    QJsonDocument::fromJson(QJsonDocument(*rewritten).toJson(), &error);
    require(error.error == QJsonParseError::NoError);
    return 0;
}
