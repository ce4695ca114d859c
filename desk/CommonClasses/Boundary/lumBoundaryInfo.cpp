/*
 * Copies a play area member by member, because QObject cannot be copied itself. A new field must
 * be added to both the copy constructor and the assignment.
 */
#include "CommonClasses/Boundary/lumBoundaryInfo.h"

lumBoundaryInfo::lumBoundaryInfo(QObject *parent) : QObject(parent) {}

// A copy starts without a parent, whatever the source's parent.
lumBoundaryInfo::lumBoundaryInfo(const lumBoundaryInfo &other)
    : QObject(nullptr), universeID(other.universeID), m_walls(other.m_walls), m_standing(other.m_standing),
      m_seated(other.m_seated), m_time(other.m_time)
{
    playArea[0] = other.playArea[0];
    playArea[1] = other.playArea[1];
}

lumBoundaryInfo &lumBoundaryInfo::operator=(const lumBoundaryInfo &other)
{
    playArea[0] = other.playArea[0];
    playArea[1] = other.playArea[1];
    universeID = other.universeID;
    m_walls = other.m_walls;
    m_standing = other.m_standing;
    m_seated = other.m_seated;
    m_time = other.m_time;
    return *this;
}
