#ifndef LUMBOUNDARYINFO_H
#define LUMBOUNDARYINFO_H

#include <QList>
#include <QObject>
#include <QString>

#include "CommonClasses/Boundary/lumBoundaryTransformInfo.h"
#include "CommonClasses/Boundary/lumBoundaryWall.h"

// One play area ("universe") of SteamVR's chaperone file.
class lumBoundaryInfo : public QObject
{
    Q_OBJECT
public:
    explicit lumBoundaryInfo(QObject *parent = nullptr);
    lumBoundaryInfo(const lumBoundaryInfo &other);
    lumBoundaryInfo &operator=(const lumBoundaryInfo &other);

    QList<lumBoundaryWall> walls() const { return m_walls; }
    void addWall(const lumBoundaryWall &wall) { m_walls.append(wall); }
    void clearWalls() { m_walls.clear(); }

    lumBoundaryTransformInfo standing() const { return m_standing; }
    void setStanding(const lumBoundaryTransformInfo &standing) { m_standing = standing; }
    lumBoundaryTransformInfo seated() const { return m_seated; }
    void setSeated(const lumBoundaryTransformInfo &seated) { m_seated = seated; }

    QString time() const { return m_time; }
    void setTime(const QString &time) { m_time = time; }

    // Width and depth in metres.
    float playArea[2] = {0.0f, 0.0f};
    // SteamVR's universe ids are 64-bit; a narrower field would rewrite them as 0.
    quint64 universeID = 0;

private:
    QList<lumBoundaryWall> m_walls;
    lumBoundaryTransformInfo m_standing;
    lumBoundaryTransformInfo m_seated;
    QString m_time;
};

#endif // LUMBOUNDARYINFO_H
