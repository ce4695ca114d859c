/*
 * Turns the content of SteamVR's files and its tool's output into values for the caller. One path
 * lists the entries of an openvrpaths key; another parses the play-area JSON, resets or adds the
 * streaming universe and returns the whole document. The last two functions form a chain: the
 * first cuts the tool's output after the drivers header, the second splits that section into
 * folders. No state is kept between calls.
 */
#include "services/DriverManagerFileContent.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include "CommonClasses/Tools/lumJsonTool.h"
#include "services/DriverManager.h"

namespace {

lumBoundaryWall defaultWall(lumBoundaryPoint p0, lumBoundaryPoint p1, lumBoundaryPoint p2, lumBoundaryPoint p3) {
    lumBoundaryWall wall;
    wall.setPoints(p0, p1, p2, p3);
    return wall;
}

// Clears the old walls first, so a universe read from the file does not keep them beside the new
// ones. Position and yaw are not touched here; the caller resets those for an existing universe.
void setDefaultPlayArea(lumBoundaryInfo& universe) {
    universe.clearWalls();
    universe.addWall(defaultWall({-0.5f, 0, -0.5f}, {-0.5f, 2.5f, 0.5f}, {0.5f, 2.5f, 0.5f}, {0.5f, 0, 0.5f}));
    universe.addWall(defaultWall({-0.5f, 0, 0.5f}, {0.5f, 2.5f, 0.5f}, {0.5f, 2.5f, -0.5f}, {-0.5f, 0, 0.5f}));
    universe.addWall(defaultWall({0.5f, 0, 0.5f}, {-0.5f, 2.5f, -0.5f}, {-0.5f, 2.5f, 0.5f}, {0.5f, 0, -0.5f}));
    universe.addWall(defaultWall({0.5f, 0, -0.5f}, {0.5f, 2.5f, -0.5f}, {-0.5f, 2.5f, -0.5f}, {-0.5f, 0, -0.5f}));
    universe.playArea[0] = 1.0f;
    universe.playArea[1] = 1.0f;
}

lumBoundaryTransformInfo atOrigin(lumBoundaryTransformInfo transform) {
    transform.setTranslation({0, 0, 0});
    transform.setYaw(0);
    return transform;
}

lumBoundaryInfo newStreamingUniverse() {
    lumBoundaryInfo universe;
    setDefaultPlayArea(universe);
    lumBoundaryTransformInfo standing;
    standing.setValid(true);
    universe.setStanding(standing);
    // The English locale keeps day and month names the same whatever language the system uses.
    universe.setTime(QLocale(QLocale::English).toString(QDateTime::currentDateTime(), "ddd MMM d hh:mm:ss yyyy"));
    universe.universeID = kStreamingUniverseId;
    return universe;
}

// The id is compared as JSON text: the string "2019" matches, while a value that is not an object
// gives an empty string and does not.
bool isStreamingUniverseObject(const QJsonValue& value) {
    return value.toObject().value("universeID").toString() == QString::number(kStreamingUniverseId);
}

// Collects the universes in a new list and changes the document only after the loop, so a false
// return leaves it as it came in. Without a "universes" key the loop has nothing to visit and the
// streaming universe is appended.
bool rewriteStreamingUniverses(const QString& path, QJsonObject& document) {
    if (document.contains("universes") && !document.value("universes").isArray()) {
        qWarning() << path << "universes is not a list: the play areas are left unchanged";
        return false;
    }
    QJsonArray universes;
    bool found = false;
    for (const QJsonValue& element : document.value("universes").toArray()) {
        lumBoundaryInfo universe;
        if (!lumJsonTool::readBoundaryInfo(element, universe)) {
            // Other unreadable universes are copied through, but passing over the streaming one
            // would leave found false and append a second universe with the same id.
            if (isStreamingUniverseObject(element)) {
                qWarning() << path << "the streaming universe cannot be read: the play areas are left unchanged";
                return false;
            }
            universes.append(element);
            continue;
        }
        if (universe.universeID != kStreamingUniverseId) {
            universes.append(element);
            continue;
        }
        // The loop goes on after a match, so if the id occurs twice both entries are reset.
        found = true;
        setDefaultPlayArea(universe);
        universe.setStanding(atOrigin(universe.standing()));
        universe.setSeated(atOrigin(universe.seated()));
        // Starts from the element as it was read, so the update works on an object that still has
        // its unknown keys.
        QJsonObject object = element.toObject();
        lumJsonTool::updateBoundaryInfo(object, universe);
        universes.append(object);
    }
    if (!found) universes.append(lumJsonTool::boundaryInfoToJson(newStreamingUniverse()));
    document.insert("universes", universes);
    if (!document.contains("jsonid")) document.insert("jsonid", "chaperone_info");
    if (!document.contains("version")) document.insert("version", 5);
    return true;
}

}  // namespace

QStringList openVRPathsEntries(const QByteArray& content, const QString& key, const QString& source) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << source << "Unable to open json document" << error.errorString();
    if (!document.isObject()) return {};

    const QJsonValue value = document.object().value(key);
    QStringList entries;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) entries << element.toVariant().toString();
    } else {
        // A missing key gives an empty text, which splits into one empty entry and is removed
        // below. "a,,b" ends as a and b.
        entries = value.toVariant().toString().split(QLatin1Char(','));
    }
    entries.removeAll(QString());
    return entries;
}

std::optional<QJsonObject> chaperoneWithStreamingUniverse(const QByteArray& content, const QString& source) {
    // SteamVR's file holds every play area of the user: one that cannot be parsed is
    // left alone rather than replaced by the streaming area alone.
    QJsonObject document;
    if (!content.trimmed().isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(content, &error);
        if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
            qWarning() << source << "Unable to open json document" << error.errorString();
            return std::nullopt;
        }
        document = parsed.object();
    }
    if (!rewriteStreamingUniverses(source, document)) return std::nullopt;
    return document;
}

std::optional<QString> vrPathRegDriversSection(const QString& output) {
    static const QString header = QStringLiteral("External Drivers:");
    for (const QString& lineEnd : {QStringLiteral("\r\n"), QStringLiteral("\n")}) {
        const int at = output.indexOf(header + lineEnd);
        // The header has 17 characters, so with CRLF the section starts 19 after the match.
        if (at >= 0) return output.mid(at + header.size() + lineEnd.size());
    }
    return std::nullopt;
}

QStringList vrPathRegDriverFolders(const QString& section) {
    QStringList folders;
    for (QString line : section.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        int indent = 0;
        while (indent < line.size() && line.at(indent) == QLatin1Char('\t')) ++indent;
        line = line.mid(indent);
        const int separator = line.indexOf(QStringLiteral(" : "));
        // In "\tfoo : /opt/foo" the tab is already gone, the separator is at 3 and the folder
        // starts at 6. "/a : /b" stays whole because the text before its separator holds a slash.
        if (separator > 0) {
            const QString name = line.left(separator).trimmed();
            const QString folder = line.mid(separator + 3);
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                QDir::isAbsolutePath(folder))
                line = folder;
        }
        if (!line.trimmed().isEmpty()) folders << line;
    }
    return folders;
}
