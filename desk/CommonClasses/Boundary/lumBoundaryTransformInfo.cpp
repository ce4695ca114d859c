/*
 * Copies a seat pose by hand, because QObject has no copy operations. A copy gets no parent, and
 * assignment leaves the target's own parent as it was.
 */
#include "CommonClasses/Boundary/lumBoundaryTransformInfo.h"

lumBoundaryTransformInfo::lumBoundaryTransformInfo(QObject *parent) : QObject(parent) {}

lumBoundaryTransformInfo::lumBoundaryTransformInfo(const lumBoundaryTransformInfo &other)
    : QObject(nullptr), m_translation(other.m_translation), m_yaw(other.m_yaw), m_valid(other.m_valid)
{
}

lumBoundaryTransformInfo &lumBoundaryTransformInfo::operator=(const lumBoundaryTransformInfo &other)
{
    m_translation = other.m_translation;
    m_yaw = other.m_yaw;
    m_valid = other.m_valid;
    return *this;
}
