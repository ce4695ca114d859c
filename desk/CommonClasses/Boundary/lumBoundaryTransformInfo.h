#ifndef LUMBOUNDARYTRANSFORMINFO_H
#define LUMBOUNDARYTRANSFORMINFO_H

#include <QObject>

#include "CommonClasses/Boundary/lumBoundaryPoint.h"

// The pose of one seat position (standing or seated) of a play area.
class lumBoundaryTransformInfo : public QObject
{
    Q_OBJECT
public:
    explicit lumBoundaryTransformInfo(QObject *parent = nullptr);
    lumBoundaryTransformInfo(const lumBoundaryTransformInfo &other);
    lumBoundaryTransformInfo &operator=(const lumBoundaryTransformInfo &other);

    lumBoundaryPoint translation() const { return m_translation; }
    void setTranslation(const lumBoundaryPoint &translation) { m_translation = translation; }
    float yaw() const { return m_yaw; }
    void setYaw(float yaw) { m_yaw = yaw; }
    // Only transforms read from the file (or set up on purpose) are written back.
    bool isValid() const { return m_valid; }
    void setValid(bool valid) { m_valid = valid; }

private:
    lumBoundaryPoint m_translation;
    float m_yaw = 0.0f;
    bool m_valid = false;
};

#endif // LUMBOUNDARYTRANSFORMINFO_H
