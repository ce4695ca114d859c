/*
 * Copies the values field by field, because QObject itself cannot be copied; the copy constructor
 * hands the work to the assignment operator, and a copy starts without a parent.
 */
#include "CommonClasses/Tools/lumVersionInfo.h"

lumVersionInfo::lumVersionInfo(QObject *parent) : QObject(parent) {}

lumVersionInfo::lumVersionInfo(const lumVersionInfo &other) : QObject(nullptr)
{
    *this = other;
}

lumVersionInfo &lumVersionInfo::operator=(const lumVersionInfo &other)
{
    m_status = other.m_status;
    m_fittings = other.m_fittings;
    m_version = other.m_version;
    m_platform = other.m_platform;
    m_url = other.m_url;
    m_checkcode = other.m_checkcode;
    m_checkcodeB = other.m_checkcodeB;
    m_errorcode = other.m_errorcode;
    return *this;
}
