#pragma once
// The devices of the pictures: headsets of both families, their controllers, the PC,
// and the links between headset and PC. Each draws into the rectangle it is given.
#include <QPainter>
#include <QRectF>

namespace art {

enum class Family { Two, Three };  // headset type 2 and every other type

struct Look {
    bool active = true;  // false: greyed, for a device that is not connected
};

void drawHeadset(QPainter& p, const QRectF& r, Family family, Look look);
void drawController(QPainter& p, const QRectF& r, Family family, bool left, Look look);
void drawPc(QPainter& p, const QRectF& r, Look look);
void drawWifi(QPainter& p, QPointF centre, double size, const QColor& colour);
// A cable with plugs from a to b, sagging downwards by sag pixels.
void drawCable(QPainter& p, QPointF a, QPointF b, double sag, const QColor& colour, bool dashed);
// Small round badge: a tick (good) or a cross (bad).
void drawBadge(QPainter& p, QPointF centre, double radius, bool good);

}  // namespace art
