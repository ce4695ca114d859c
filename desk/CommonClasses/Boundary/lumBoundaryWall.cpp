/*
 * Holds the corner points of one wall and copies them without the QObject parent.
 */
#include "CommonClasses/Boundary/lumBoundaryWall.h"

lumBoundaryWall::lumBoundaryWall(QObject *parent) : QObject(parent) {}

lumBoundaryWall::lumBoundaryWall(const lumBoundaryWall &other) : QObject(nullptr), m_points(other.m_points) {}

lumBoundaryWall &lumBoundaryWall::operator=(const lumBoundaryWall &other)
{
    m_points = other.m_points;
    return *this;
}

QList<lumBoundaryPoint> lumBoundaryWall::points() const { return m_points; }

void lumBoundaryWall::setPoints(const lumBoundaryPoint &p0, const lumBoundaryPoint &p1, const lumBoundaryPoint &p2,
                                const lumBoundaryPoint &p3)
{
    // Without the clear, a second call would append; with it the wall has exactly these four
    // corners.
    m_points.clear();
    m_points << p0 << p1 << p2 << p3;
}
