#ifndef LUMBOUNDARYWALL_H
#define LUMBOUNDARYWALL_H

#include <QList>
#include <QObject>

#include "CommonClasses/Boundary/lumBoundaryPoint.h"

// One wall of a play area: its corner points in file order.
class lumBoundaryWall : public QObject
{
    Q_OBJECT
public:
    explicit lumBoundaryWall(QObject *parent = nullptr);
    // Copies are parentless: the lists of the model hold walls by value.
    lumBoundaryWall(const lumBoundaryWall &other);
    lumBoundaryWall &operator=(const lumBoundaryWall &other);

    QList<lumBoundaryPoint> points() const;
    void setPoints(const lumBoundaryPoint &p0, const lumBoundaryPoint &p1, const lumBoundaryPoint &p2,
                   const lumBoundaryPoint &p3);

private:
    QList<lumBoundaryPoint> m_points;
};

#endif // LUMBOUNDARYWALL_H
