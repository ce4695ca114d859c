/*
 * Paints the devices with plain QPainter shapes, layered back to front, so later calls cover the
 * edges of earlier ones. Headset, controller and PC take their proportions from the rectangle they
 * are given and pass their colours through shade() and accent(), which turn a Look into live or
 * greyed tones. The wireless symbol, cable and badge skip Look and work from a colour or a flag.
 * Each public function brackets its work in save() and restore(), so the caller's pen and brush
 * survive.
 */
#include "Devices.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "Palette.h"

namespace art {
namespace {

// Active colours pass through untouched. Otherwise the grey level is squeezed into a dark,
// slightly blue band: black becomes 30, 32, 36 and white (255) becomes 170, 172, 176, so no
// channel can leave 0 to 255. Alpha is kept.
QColor shade(const QColor& colour, Look look) {
    if (look.active) return colour;
    const int grey = qGray(colour.rgb());
    return QColor(grey * 55 / 100 + 30, grey * 55 / 100 + 32, grey * 55 / 100 + 36, colour.alpha());
}

// Does not go through shade(): the inactive accent is a fixed grey.
QColor accent(Look look) {
    return look.active ? kPurple : QColor(0x5A, 0x5E, 0x66);
}

}  // namespace

// In a rectangle 100 high the slim body spans 28 to 84 and the other one 23 to 89; the 6% downward
// shift leaves room for the strap above.
void drawHeadset(QPainter& p, const QRectF& r, Family family, Look look) {
    p.save();
    p.setPen(Qt::NoPen);
    const bool slim = family == Family::Three;
    const double bodyH = r.height() * (slim ? 0.56 : 0.66);
    const QRectF body(r.left() + r.width() * 0.06, r.center().y() - bodyH / 2 + r.height() * 0.06, r.width() * 0.88,
                      bodyH);

    // Head strap behind the body.
    QPen strap(shade(QColor(0x3A, 0x3E, 0x46), look), r.height() * 0.09, Qt::SolidLine, Qt::RoundCap);
    p.setPen(strap);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this runs from 20 to 160 degrees over the
    // top. In a rectangle 100 high its ends sit near 30, just below the body's top edge, and the
    // shell painted next hides them.
    p.drawArc(
        QRectF(body.left() + body.width() * 0.08, r.top() + r.height() * 0.04, body.width() * 0.84, r.height() * 0.8),
        20 * 16, 140 * 16);
    // Without this the shell and everything after it would be outlined with the thick strap pen.
    p.setPen(Qt::NoPen);

    QLinearGradient shell(body.topLeft(), body.bottomLeft());
    shell.setColorAt(0, shade(kShellLight, look));
    shell.setColorAt(1, shade(kShellShade, look));
    p.setBrush(shell);
    const double radius = bodyH * (slim ? 0.32 : 0.42);
    p.drawRoundedRect(body, radius, radius);

    // Taken from the height for all four sides, so the rim is equally wide all round.
    const double inset = bodyH * 0.12;
    const QRectF visor = body.adjusted(inset, inset, -inset, -inset);
    QLinearGradient glass(visor.topLeft(), visor.bottomLeft());
    glass.setColorAt(0, shade(kGlass, look));
    glass.setColorAt(1, shade(kGlassDeep, look));
    p.setBrush(glass);
    p.drawRoundedRect(visor, radius * 0.7, radius * 0.7);

    // Gloss over the upper half of the visor.
    QPainterPath gloss;
    // Trimming 8% from the top and 55% from the bottom leaves a band from 8% to 45% of the visor's
    // height.
    gloss.addRoundedRect(
        visor.adjusted(visor.width() * 0.04, visor.height() * 0.08, -visor.width() * 0.04, -visor.height() * 0.55),
        radius * 0.5, radius * 0.5);
    // A faint white, at half the opacity when the device is greyed.
    p.setBrush(QColor(255, 255, 255, look.active ? 28 : 14));
    p.drawPath(gloss);

    if (slim) {
        // Light bar along the lower edge of the visor.
        const QRectF bar(visor.left() + visor.width() * 0.3, visor.bottom() - visor.height() * 0.2, visor.width() * 0.4,
                         std::max(2.0, visor.height() * 0.07));
        // The bar is at least 2 units high, so it stays visible in small pictures.
        p.setBrush(accent(look));
        p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    } else {
        // Two tracking cameras in the visor's corners.
        const double d = visor.height() * 0.16;
        p.setBrush(shade(QColor(0x3C, 0x41, 0x4C), look));
        p.drawEllipse(QRectF(visor.left() + visor.width() * 0.08, visor.top() + visor.height() * 0.22, d, d));
        // Subtracting the diameter gives this camera the same gap to the right edge as the other
        // has to the left.
        p.drawEllipse(QRectF(visor.right() - visor.width() * 0.08 - d, visor.top() + visor.height() * 0.22, d, d));
        const QRectF bar(visor.left() + visor.width() * 0.36, visor.bottom() - visor.height() * 0.2,
                         visor.width() * 0.28, std::max(2.0, visor.height() * 0.07));
        p.setBrush(accent(look));
        p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    }
    p.restore();
}

void drawController(QPainter& p, const QRectF& r, Family family, bool left, Look look) {
    p.save();
    p.setPen(Qt::NoPen);
    const double w = r.width();
    const double h = r.height();
    const double gripW = w * (family == Family::Two ? 0.5 : 0.62);
    const double gripX = r.center().x() - gripW / 2;

    // Runs across the full width of the rectangle; y plays no part because the axis is horizontal.
    // The left controller is light at its left edge and the right one at its right edge, so a pair
    // is shaded as mirror images.
    QLinearGradient shell(QPointF(r.left(), 0), QPointF(r.right(), 0));
    shell.setColorAt(left ? 1 : 0, shade(kShellShade, look));
    shell.setColorAt(left ? 0 : 1, shade(kShellLight, look));

    if (family == Family::Two) {
        // Tracking ring on top, leaning towards the hand's outside.
        QPen ring(shade(kShellLight, look), std::max(2.0, w * 0.16));
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        const QRectF ringRect(r.left() + w * 0.1, r.top() + w * 0.1, w * 0.8, h * 0.36);
        p.drawEllipse(ringRect);
        p.setPen(Qt::NoPen);
        // Starts at 34% of the height, above the ring's lower edge in a tall rectangle, so the
        // grip covers the joint.
        const QRectF grip(gripX, r.top() + h * 0.34, gripW, h * 0.64);
        p.setBrush(shell);
        p.drawRoundedRect(grip, gripW / 2, gripW / 2);
        p.setBrush(accent(look));
        const double d = gripW * 0.42;
        p.drawEllipse(QRectF(grip.center().x() - d / 2, grip.top() + gripW * 0.3, d, d));
    } else {
        // A rounded handle with a wide head holding the thumb stick.
        QPainterPath body;
        const QRectF head(r.left() + w * 0.06, r.top() + h * 0.02, w * 0.88, h * 0.34);
        body.addRoundedRect(head, head.width() * 0.46, head.width() * 0.46);
        body.addRoundedRect(QRectF(gripX, r.top() + h * 0.22, gripW, h * 0.76), gripW / 2, gripW / 2);
        p.setBrush(shell);
        // Head (2% to 36% of the height) and handle (22% to 98%) overlap. The path's default
        // odd-even fill would leave that overlap as a hole; simplified() merges both into one
        // outline.
        p.drawPath(body.simplified());
        const double d = head.width() * 0.42;
        p.setBrush(shade(QColor(0x3C, 0x41, 0x4C), look));
        p.drawEllipse(QRectF(head.center().x() - d / 2, head.center().y() - d / 2, d, d));
        p.setBrush(accent(look));
        // Sized from the stick and sharing its centre, so it must be painted after it.
        const double s = d * 0.36;
        p.drawEllipse(QRectF(head.center().x() - s / 2, head.center().y() - s / 2, s, s));
    }
    p.restore();
}

void drawPc(QPainter& p, const QRectF& r, Look look) {
    p.save();
    p.setPen(Qt::NoPen);
    const double w = r.width();
    const double h = r.height();
    // The monitor takes 74% of the width and the tower starts at 80%, leaving a 6% gap.
    const QRectF monitor(r.left(), r.top() + h * 0.04, w * 0.74, h * 0.66);
    p.setBrush(shade(QColor(0x3A, 0x3F, 0x48), look));
    p.drawRoundedRect(monitor, h * 0.05, h * 0.05);
    const QRectF screen = monitor.adjusted(h * 0.035, h * 0.035, -h * 0.035, -h * 0.035);
    QLinearGradient glow(screen.topLeft(), screen.bottomRight());
    glow.setColorAt(0, shade(QColor(0x4B, 0x3F, 0x9E), look));
    glow.setColorAt(1, shade(QColor(0x1B, 0x1D, 0x33), look));
    p.setBrush(glow);
    p.drawRoundedRect(screen, h * 0.025, h * 0.025);
    // Stand and foot.
    p.setBrush(shade(QColor(0x55, 0x5B, 0x66), look));
    p.drawRect(QRectF(monitor.center().x() - w * 0.04, monitor.bottom(), w * 0.08, h * 0.14));
    // Begins 1% of the height above the stand's lower end, so no seam shows between them.
    p.drawRoundedRect(QRectF(monitor.center().x() - w * 0.16, monitor.bottom() + h * 0.13, w * 0.32, h * 0.05),
                      h * 0.025, h * 0.025);
    // Tower beside the screen.
    const QRectF tower(r.left() + w * 0.8, r.top() + h * 0.22, w * 0.2, h * 0.74);
    p.setBrush(shade(QColor(0x3A, 0x3F, 0x48), look));
    p.drawRoundedRect(tower, w * 0.025, w * 0.025);
    p.setBrush(accent(look));
    p.drawRoundedRect(QRectF(tower.left() + tower.width() * 0.3, tower.top() + tower.height() * 0.1,
                             tower.width() * 0.4, std::max(2.0, tower.height() * 0.03)),
                      1, 1);
    p.restore();
}

// The centre is that of the dot, not of the whole symbol: the arcs open upwards from it.
void drawWifi(QPainter& p, QPointF centre, double size, const QColor& colour) {
    p.save();
    QPen pen(colour, std::max(kLine, size * 0.09), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        // For size 100 the radii are 20, 36 and 52, so the symbol reaches a little more than half
        // of size above the centre.
        const double rr = size * 0.16 * i + size * 0.04;
        p.drawArc(QRectF(centre.x() - rr, centre.y() - rr, 2 * rr, 2 * rr), 45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double d = size * 0.14;
    p.drawEllipse(QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d));
    p.restore();
}

void drawCable(QPainter& p, QPointF a, QPointF b, double sag, const QColor& colour, bool dashed) {
    p.save();
    QPen pen(colour, 3.0, dashed ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // An open path is still filled when drawn, so a brush left by the caller would colour the area
    // between cable and chord.
    p.setBrush(Qt::NoBrush);
    QPainterPath path(a);
    // Both control points hang sag below their own end, but the curve does not reach them: with
    // level ends its lowest point is at three quarters, so a sag of 40 drops 30.
    path.cubicTo(QPointF(a.x() + (b.x() - a.x()) * 0.3, a.y() + sag),
                 QPointF(a.x() + (b.x() - a.x()) * 0.7, b.y() + sag), b);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Plugs have a fixed size of 10 by 8, centred on the ends and painted last to cover them.
    for (QPointF end : {a, b}) p.drawRoundedRect(QRectF(end.x() - 5, end.y() - 4, 10, 8), 2, 2);
    p.restore();
}

void drawBadge(QPainter& p, QPointF c, double radius, bool good) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(good ? kGreen : kRed);
    p.drawEllipse(c, radius, radius);
    QPen mark(kWhite, std::max(kLine, radius * 0.22), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    // Scales the mark with the badge: at radius 10, k is 4.2 and the tick runs from (-4.2, 0)
    // through (-1.05, 2.94) to (4.2, -2.52) around the centre.
    const double k = radius * 0.42;
    if (good) {
        QPainterPath tick(QPointF(c.x() - k, c.y()));
        tick.lineTo(c.x() - k * 0.25, c.y() + k * 0.7);
        tick.lineTo(c.x() + k, c.y() - k * 0.6);
        p.drawPath(tick);
    } else {
        p.drawLine(QPointF(c.x() - k * 0.8, c.y() - k * 0.8), QPointF(c.x() + k * 0.8, c.y() + k * 0.8));
        p.drawLine(QPointF(c.x() + k * 0.8, c.y() - k * 0.8), QPointF(c.x() - k * 0.8, c.y() + k * 0.8));
    }
    p.restore();
}

}  // namespace art
