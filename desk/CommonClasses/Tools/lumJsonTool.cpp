/*
 * Converts between JSON and the program's boundary and version records. Reading goes from the
 * document to each universe, then to its walls and poses; a faulty wall or pose is reported and
 * left out, while a fault in the universe's required parts drops that universe. Writing uses one
 * routine for both new and existing universe objects, so keys it does not know survive an update.
 * The version reply is read separately and without reports, leaving absent fields at their
 * defaults.
 */
#include "CommonClasses/Tools/lumJsonTool.h"

#include <QJsonArray>
#include <QtGlobal>

namespace {

constexpr const char* kWallFormatReport =
    "BoundaryWall value isn't complete, Sample format:\n[\n\t[-0, 0, -0],\n\t[-0, 0, "
    "-0],\n\t[-0, 0, 0],\n\t[-0, 0, 0]\n]\n";

void report(const char* text) {
    qCritical("%s", text);
}

// A value that is not a number reads as 0 and is not reported, so callers check only the shape of
// the data, not the type of each number.
float number(const QJsonValue& value) {
    return static_cast<float>(value.toDouble());
}

// Widening float to double shows the float's rounding in the file: a coordinate read as 0.1 is
// written as about 0.100000001.
QJsonArray pointToJson(const lumBoundaryPoint& point) {
    return QJsonArray{double(point.x), double(point.y), double(point.z)};
}

QJsonArray wallsToJson(const QList<lumBoundaryWall>& walls) {
    QJsonArray array;
    for (const lumBoundaryWall& wall : walls) {
        QJsonArray points;
        for (const lumBoundaryPoint& point : wall.points()) points.append(pointToJson(point));
        array.append(points);
    }
    return array;
}

// Starts from the object passed in and replaces just these two keys, so other keys in an existing
// pose are kept.
QJsonObject transformToJson(const lumBoundaryTransformInfo& transform, QJsonObject object = {}) {
    object.insert("translation", pointToJson(transform.translation()));
    object.insert("yaw", double(transform.yaw()));
    return object;
}

// A pose that did not read (another program's layout, a misspelt key) is left as it
// stands: it is not ours to drop, and the program writes no pose it did not read.
void updateTransform(QJsonObject& universe, const char* key, const lumBoundaryTransformInfo& transform) {
    if (!transform.isValid()) return;
    // toObject gives an empty object when the key is absent or holds something else, so the pose
    // is then built from nothing.
    universe.insert(key, transformToJson(transform, universe.value(key).toObject()));
}

}  // namespace

// An empty list can mean an unusable document or one without good universes. Rejected elements
// leave no gap: if the second of three is bad, infos.at(1) is the third, so positions here need
// not match those in the JSON array.
QList<lumBoundaryInfo> lumJsonTool::readBoundaryInfos(const QJsonDocument& document) {
    QList<lumBoundaryInfo> infos;
    if (!document.isObject()) return infos;
    const QJsonValue universes = document.object().value("universes");
    if (!universes.isArray()) return infos;
    for (const QJsonValue& element : universes.toArray()) {
        lumBoundaryInfo info;
        if (readBoundaryInfo(element, info)) infos.append(info);
    }
    return infos;
}

// Fills info as it goes, so after false it may already hold walls; the caller must discard it, as
// readBoundaryInfos does.
bool lumJsonTool::readBoundaryInfo(const QJsonValue& value, lumBoundaryInfo& info) {
    if (!value.isObject()) {
        report(" JsonValue isn't a object, Check the chaperone_info.vrchap");
        return false;
    }
    const QJsonObject universe = value.toObject();
    if (!universe.contains("collision_bounds")) {
        report(" \"collision_bounds\" filed isn't exist, Check the chaperone_info.vrchap");
        return false;
    }
    const QJsonValue bounds = universe.value("collision_bounds");
    if (!bounds.isArray()) {
        report(" \"collision_bounds\" filed isn't integrated, Check the chaperone_info.vrchap");
        return false;
    }
    for (const QJsonValue& element : bounds.toArray()) {
        lumBoundaryWall wall;
        // A bad wall is skipped and the universe kept: three good walls out of four give an info
        // with three.
        if (readBoundaryWall(element, wall)) info.addWall(wall);
    }

    if (!universe.contains("play_area")) {
        report(" \"play_area\" filed isn't exist, Check the chaperone_info.vrchap");
        return false;
    }
    const QJsonValue playArea = universe.value("play_area");
    if (!playArea.isArray() || playArea.toArray().size() != 2) {
        report(" \"play_area\" value isn't complete, Check the chaperone_info.vrchap");
        return false;
    }
    info.playArea[0] = number(playArea.toArray().at(0));
    info.playArea[1] = number(playArea.toArray().at(1));

    // Poses are optional: one that is absent or fails to read leaves the info's own pose untouched
    // and does not reject the universe.
    if (universe.contains("seated")) {
        lumBoundaryTransformInfo seated;
        if (readBoundaryTransform(universe.value("seated"), seated)) info.setSeated(seated);
    }
    if (universe.contains("standing")) {
        lumBoundaryTransformInfo standing;
        if (readBoundaryTransform(universe.value("standing"), standing)) info.setStanding(standing);
    }

    const QJsonValue time = universe.value("time");
    if (time.isString()) info.setTime(time.toString());
    // The id travels as decimal text because a JSON number held as a double is exact only up to
    // 2^53, less than a quint64 can hold. Text that does not parse gives 0; a value that is not a
    // string leaves the field as it was.
    const QJsonValue id = universe.value("universeID");
    if (id.isString()) {
        bool ok = false;
        const quint64 parsed = id.toString().toULongLong(&ok, 10);
        info.universeID = ok ? parsed : 0;
    }
    return true;
}

// The wall is set only after every point has been read, so on false it is unchanged.
bool lumJsonTool::readBoundaryWall(const QJsonValue& value, lumBoundaryWall& wall) {
    if (!value.isArray()) {
        report(kWallFormatReport);
        return false;
    }
    QList<lumBoundaryPoint> points;
    for (const QJsonValue& element : value.toArray()) {
        const QJsonArray coordinates = element.toArray();
        // toArray turns a non-array into an empty array, so testing both the type and the size of
        // three is enough before the at() calls.
        if (!element.isArray() || coordinates.size() != 3) {
            report(" CoordinatePoint value isn't complete, Sample format: [-0, 0, -0]");
            return false;
        }
        points.append({number(coordinates.at(0)), number(coordinates.at(1)), number(coordinates.at(2))});
    }
    // Points after the fourth are checked above but not used: five good points give a wall of the
    // first four, while a malformed fifth rejects the wall.
    if (points.size() < 4) {
        report(kWallFormatReport);
        return false;
    }
    wall.setPoints(points.at(0), points.at(1), points.at(2), points.at(3));
    return true;
}

// Nothing is stored in transform until all checks have passed, and setValid comes last;
// updateTransform later writes only poses marked valid.
bool lumJsonTool::readBoundaryTransform(const QJsonValue& value, lumBoundaryTransformInfo& transform) {
    if (!value.isObject()) {
        report(
            " JsonValue isn't a json object,  Sample format:\n{\n\"translation\" : [ -0.0043700486421585083, "
            "0.17830051481723785, -0.11954362690448761 ],\"yaw\" : -0.14438295364379883\n}\n");
        return false;
    }
    const QJsonObject object = value.toObject();
    if (!object.contains("translation")) {
        report(" \"translation\" filed isn't exist, Check the format.");
        return false;
    }
    const QJsonValue translationValue = object.value("translation");
    if (!translationValue.isArray()) {
        report(" \"translation\" value isn't complete, Check the format.");
        return false;
    }
    if (!object.contains("yaw")) {
        report(" \"yaw\" filed isn't exist, Check the format");
        return false;
    }
    // Looser than a wall point: a short array is accepted and the missing coordinates keep the
    // point's initial values, so [1, 2] sets x and y only. Extra elements are ignored.
    const QJsonArray coordinates = translationValue.toArray();
    lumBoundaryPoint translation;
    if (coordinates.size() > 0) translation.x = number(coordinates.at(0));
    if (coordinates.size() > 1) translation.y = number(coordinates.at(1));
    if (coordinates.size() > 2) translation.z = number(coordinates.at(2));
    transform.setTranslation(translation);
    transform.setYaw(number(object.value("yaw")));
    transform.setValid(true);
    return true;
}

// Runs the update on an empty object, so a new universe and an updated one get the same keys.
QJsonObject lumJsonTool::boundaryInfoToJson(const lumBoundaryInfo& info) {
    QJsonObject universe;
    updateBoundaryInfo(universe, info);
    return universe;
}

// insert replaces a key that exists and adds one that does not; all other keys of the universe
// stay. The poses are written only when valid, so an unread one keeps its old JSON.
void lumJsonTool::updateBoundaryInfo(QJsonObject& universe, const lumBoundaryInfo& info) {
    universe.insert("collision_bounds", wallsToJson(info.walls()));
    universe.insert("play_area", QJsonArray{double(info.playArea[0]), double(info.playArea[1])});
    updateTransform(universe, "seated", info.seated());
    updateTransform(universe, "standing", info.standing());
    universe.insert("time", info.time());
    // Written as text, the form in which readBoundaryInfo accepts it.
    universe.insert("universeID", QString::number(info.universeID));
}

// Builds the whole document afresh from the infos, so keys known only to an earlier document are
// not carried over; updateBoundaryInfo is the way to keep them.
QString lumJsonTool::writeBoundaryInfos(const QList<lumBoundaryInfo>& infos) {
    QJsonArray universes;
    for (const lumBoundaryInfo& info : infos) universes.append(boundaryInfoToJson(info));
    QJsonObject document;
    document.insert("jsonid", "chaperone_info");
    document.insert("universes", universes);
    document.insert("version", 5);
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

// A document that is not an object, or is an empty one, gives a default info with no other sign of
// failure.
lumVersionInfo lumJsonTool::readVersionInfo(const QJsonDocument& document) {
    lumVersionInfo info;
    if (!document.isObject() || document.object().isEmpty()) return info;
    const QJsonObject reply = document.object();
    if (reply.contains("status")) info.setStatus(reply.value("status").toString());
    // The presence of the key decides, not its value: even an errorcode of 0 ends the reading, and
    // updateinfo is then ignored. A value that is not a whole number is stored as 0.
    if (reply.contains("errorcode")) {
        info.setErrorCode(reply.value("errorcode").toInt(0));
        return info;
    }
    if (!reply.contains("updateinfo")) return info;
    // If updateinfo is not an object this is empty, and none of the fields below is set.
    const QJsonObject update = reply.value("updateinfo").toObject();
    // The contains tests separate absent from unreadable: a missing key leaves the field's
    // default, while one that holds a non-string sets it to an empty string.
    if (update.contains("fittings")) info.setFittings(update.value("fittings").toString());
    if (update.contains("version")) info.setVersion(update.value("version").toString());
    if (update.contains("platform")) info.setPlatform(update.value("platform").toString());
    if (update.contains("url")) info.setUrl(update.value("url").toString());
    if (update.contains("checkcode")) info.setCheckCode(update.value("checkcode").toString());
    if (update.contains("checkcodeB")) info.setCheckCodeB(update.value("checkcodeB").toString());
    return info;
}
