#ifndef LUMBOUNDARYPOINT_H
#define LUMBOUNDARYPOINT_H

// One corner of a play-area wall, or a seat position: metres, y up.
struct lumBoundaryPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline bool operator==(const lumBoundaryPoint &a, const lumBoundaryPoint &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

#endif // LUMBOUNDARYPOINT_H
