#ifndef LUMJSONTOOL_H
#define LUMJSONTOOL_H

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include "CommonClasses/Boundary/lumBoundaryInfo.h"
#include "CommonClasses/Tools/lumVersionInfo.h"

// Reading and writing the JSON documents of the desk program: SteamVR's
// chaperone file and the update service's answer. Holds no state.
class lumJsonTool : public QObject
{
    Q_OBJECT
public:
    lumJsonTool() = delete;

    // The universes of a chaperone document; universes that do not read cleanly are
    // reported and left out.
    static QList<lumBoundaryInfo> readBoundaryInfos(const QJsonDocument &document);
    static bool readBoundaryInfo(const QJsonValue &value, lumBoundaryInfo &info);
    static bool readBoundaryWall(const QJsonValue &value, lumBoundaryWall &wall);
    static bool readBoundaryTransform(const QJsonValue &value, lumBoundaryTransformInfo &transform);

    // The whole chaperone document made from the list alone, indented.
    static QString writeBoundaryInfos(const QList<lumBoundaryInfo> &infos);
    // One universe as the writer gives it.
    static QJsonObject boundaryInfoToJson(const lumBoundaryInfo &info);
    // Writes the modelled keys of the record into an existing universe object and
    // keeps every other key of it (and of its transforms) as it was.
    static void updateBoundaryInfo(QJsonObject &universe, const lumBoundaryInfo &info);

    static lumVersionInfo readVersionInfo(const QJsonDocument &document);
};

#endif // LUMJSONTOOL_H
