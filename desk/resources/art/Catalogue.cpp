/*
 * Describes the program's pictures as code: each entry holds a file-like name, a nominal size and
 * a function that paints it into a rectangle. The small helpers draw single shapes, the add
 * functions bind them to names and sizes through lambdas, and catalogue() gathers the results into
 * one list. Nothing is painted while that list is built, so the lambdas must own copies of
 * whatever they use later. programIcon() and spinnerFrames() stand apart: they paint at once and
 * return finished images.
 */
#include "Catalogue.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "Devices.h"
#include "Palette.h"

namespace art {
namespace {

using Draw = std::function<void(QPainter&, const QRectF&)>;

// The round cap matters beyond looks: drawPoint() with this pen gives a round dot as wide as the
// pen, which is how the exclamation and question marks below get their dots.
QPen line(const QColor& colour, double width = kLine) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A rounded panel with a hairline edge: the ground of cards, dialogs and pages.
void panel(QPainter& p, const QRectF& r, double radius, const QColor& top, const QColor& bottom,
           const QColor& edge = QColor(255, 255, 255, 16)) {
    // Shades from top to bottom; callers that want a flat ground pass the same colour twice.
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    // A pen one unit wide straddles the path, so the half-unit inset keeps the whole edge line
    // inside r instead of having its outer half cut off.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The arrow is drawn pointing right about the origin and then turned. As y grows downwards, angles
// run clockwise: 0 points right, 90 down, 180 left. No brush is set here, so a brush left on the
// painter would fill the open path.
void chevron(QPainter& p, const QRectF& r, const QColor& colour, double angleDegrees) {
    p.save();
    p.translate(r.center());
    p.rotate(angleDegrees);
    p.setPen(line(colour));
    // In a 16 by 16 picture k is 3.52, so the arrow reaches about 2.1 to each side of the centre
    // and 4.2 above and below it, which leaves room for the turn.
    const double k = std::min(r.width(), r.height()) * 0.22;
    QPainterPath path(QPointF(-k * 0.6, -k * 1.2));
    path.lineTo(k * 0.6, 0);
    path.lineTo(-k * 0.6, k * 1.2);
    p.drawPath(path);
    p.restore();
}

// Both forms fill the same outer square, so a box does not seem to change size when it is ticked.
void checkBox(QPainter& p, const QRectF& r, bool ticked) {
    const QRectF box = r.adjusted(1, 1, -1, -1);
    if (ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kPurple);
        p.drawRoundedRect(box, 4, 4);
        p.setPen(line(kWhite));
        QPainterPath tick(QPointF(box.left() + box.width() * 0.24, box.center().y()));
        tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.7);
        tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.3);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(line(kGrey, 1.5));
        p.setBrush(Qt::NoBrush);
        // The inset is half the 1.5 pen, so the outline's outer edge falls where the filled form
        // has its edge.
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

// The level counts fifths and is not clamped: 0 would give an empty bar and anything above 5 would
// run out of the body. The catalogue draws 1 to 5.
void battery(QPainter& p, const QRectF& r, int level) {
    // The right side gives up more than the left to leave room for the terminal. At 24 by 15 the
    // body spans x 1 to 20 and the terminal 21 to 23.5.
    const QRectF body(r.left() + 1, r.top() + 1.5, r.width() - 5, r.height() - 3);
    p.setPen(line(kGreyLight, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreyLight);
    p.drawRoundedRect(QRectF(body.right() + 1, r.center().y() - 2.5, 2.5, 5), 1, 1);
    const QColor fill = level <= 1 ? kRed : (level == 2 ? kYellow : kGreen);
    p.setBrush(fill);
    const QRectF inner = body.adjusted(2.5, 2.5, -2.5, -2.5);
    // At 24 by 15 the inside is 14 wide, so level 3 draws a bar of 8.4. The bar starts at the left
    // edge and shortens from the right.
    p.drawRoundedRect(QRectF(inner.left(), inner.top(), inner.width() * level / 5.0, inner.height()), 1.5, 1.5);
}

// Pen and brush share one colour: the round-jointed outline softens the corners of the filled
// triangle.
void warningTriangle(QPainter& p, const QRectF& r, const QColor& colour) {
    QPainterPath tri;
    tri.moveTo(r.center().x(), r.top() + 1);
    tri.lineTo(r.right() - 1, r.bottom() - 1);
    tri.lineTo(r.left() + 1, r.bottom() - 1);
    tri.closeSubpath();
    p.setPen(QPen(colour, kLine, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPath(tri);
    // The mark thickens with the picture, at a tenth of its height, but never gets thinner than
    // the usual line.
    p.setPen(line(kWindow, std::max(kLine, r.height() * 0.1)));
    const double x = r.center().x();
    p.drawLine(QPointF(x, r.top() + r.height() * 0.36), QPointF(x, r.top() + r.height() * 0.64));
    p.drawPoint(QPointF(x, r.top() + r.height() * 0.8));
}

// The head of a prompt panel: a glowing round mark above the text.
void promptPanel(QPainter& p, const QRectF& r, const QColor& colour, const QString& mark) {
    // All measures of the head count from the top centre, so panels of different heights carry the
    // mark in the same place and the extra height falls below it.
    panel(p, r, 16, QColor(0x2A, 0x2D, 0x33), QColor(0x22, 0x24, 0x29), QColor(255, 255, 255, 20));
    const QPointF c(r.center().x(), r.top() + 52);
    QRadialGradient halo(c, 46);
    QColor glow = colour;
    glow.setAlpha(70);
    halo.setColorAt(0, glow);
    // The outer stop keeps the hue and drops only the alpha, so the halo fades into the panel. Its
    // radius of 46 about a centre 52 down ends 6 below the panel's top.
    glow.setAlpha(0);
    halo.setColorAt(1, glow);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, 46, 46);
    p.setBrush(colour);
    p.drawEllipse(c, 22, 22);
    p.setPen(line(kWhite, 3.5));
    p.setBrush(Qt::NoBrush);
    // Any word other than "tick" or "cross" draws an exclamation mark; the "bang" used in the
    // prompt table has no test of its own.
    if (mark == "tick") {
        QPainterPath tick(QPointF(c.x() - 9, c.y() + 1));
        tick.lineTo(c.x() - 2.5, c.y() + 7.5);
        tick.lineTo(c.x() + 10, c.y() - 6);
        p.drawPath(tick);
    } else if (mark == "cross") {
        p.drawLine(QPointF(c.x() - 7, c.y() - 7), QPointF(c.x() + 7, c.y() + 7));
        p.drawLine(QPointF(c.x() + 7, c.y() - 7), QPointF(c.x() - 7, c.y() + 7));
    } else {
        p.drawLine(QPointF(c.x(), c.y() - 10), QPointF(c.x(), c.y() + 3));
        p.drawPoint(QPointF(c.x(), c.y() + 10));
    }
}

// Headset and PC side by side, joined by Wi-Fi or a cable.
enum class Link { Wireless, Tethered };
// Neutral shows the link in full colour without a badge. Connected adds a badge, and Unconnected
// adds the other badge and also dims the headset and the link.
enum class State { Neutral, Connected, Unconnected };

// The pages lay step frames over the foot of this picture, so it is drawn on no
// ground of its own and keeps its lowest 30 pixels clear.
void scene(QPainter& p, const QRectF& r, Family family, Link link, State state) {
    // Only the headset and the link go dim; the PC is drawn lit in every state.
    const bool dim = state == State::Unconnected;
    // The headset is placed from the left edge and the PC from the right, so the link takes up any
    // change in width. At 760 wide the headset ends at 300 and the PC starts at 470; with gaps of
    // 24 the link runs from 324 to 446, and its middle is 385.
    const QRectF headset(r.left() + 110, r.top() + 22, 190, 106);
    drawHeadset(p, headset, family, Look{!dim});
    const QRectF pc(r.right() - 290, r.top() + 12, 170, 124);
    drawPc(p, pc, Look{true});
    const QColor linkColour = dim ? QColor(0x5A, 0x5E, 0x66) : kPurple;
    const double y = r.top() + 82;
    const QPointF from(headset.right() + 24, y);
    const QPointF to(pc.left() - 24, y);
    const double middle = (from.x() + to.x()) / 2;
    if (link == Link::Wireless) {
        p.setPen(QPen(linkColour, 2, Qt::DotLine, Qt::RoundCap));
        p.drawLine(from, to);
        drawWifi(p, QPointF(middle, y + 2), 56, linkColour);
    } else {
        drawCable(p, from, to, 34, linkColour, dim);
    }
    // The badge reaches down to 82 + 36 + 11 = 129, which is above the strip kept clear from 150
    // on in a picture 180 high.
    if (state != State::Neutral) drawBadge(p, QPointF(middle, y + 36), 11, state == State::Connected);
}

// A card that shows one device large (welcome page, USB hint, device page).
void deviceCard(QPainter& p, const QRectF& r, const Draw& device) {
    // The panel goes first because the device is painted over it. The device function gets the
    // full card rectangle, not an inner one, and has to keep its own margins.
    panel(p, r, 12, QColor(0x2A, 0x2D, 0x33), QColor(0x22, 0x24, 0x29));
    device(p, r);
}

// A kind that matches none of the four names draws nothing at all.
void titleButton(QPainter& p, const QRectF& r, const QString& kind, const QColor& colour) {
    p.setPen(line(colour, 1.6));
    p.setBrush(Qt::NoBrush);
    // The glyph takes the middle 60 percent: 18 by 18 in a button of 30 by 30.
    const QRectF g = r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
    if (kind == "close") {
        p.drawLine(g.topLeft(), g.bottomRight());
        p.drawLine(g.topRight(), g.bottomLeft());
    } else if (kind == "min") {
        p.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
    } else if (kind == "setting") {
        const QPointF c = g.center();
        const double ro = g.width() * 0.5;
        const double ri = g.width() * 0.36;
        QPainterPath gear;
        // Sixteen points, 22.5 degrees apart, alternate between the outer and inner radius and
        // give eight teeth. With an 18 wide glyph the radii are 9 and 6.48.
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            const double rr = (i % 2 == 0) ? ro : ri;
            const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
            if (i == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.drawEllipse(c, g.width() * 0.14, g.width() * 0.14);
    } else if (kind == "help") {
        p.drawEllipse(g);
        QPainterPath q;
        const QPointF c = g.center();
        // The question mark is built in units of k, 2.88 for an 18 wide glyph. Its hook ends 0.9 k
        // below the centre and the dot sits at 2 k, which leaves a visible gap between them.
        const double k = g.width() * 0.16;
        q.moveTo(c.x() - k, c.y() - k * 0.8);
        q.cubicTo(QPointF(c.x() - k, c.y() - k * 2.2), QPointF(c.x() + k * 1.4, c.y() - k * 2.2),
                  QPointF(c.x() + k * 0.9, c.y() - k * 0.5));
        q.cubicTo(QPointF(c.x() + k * 0.5, c.y() + k * 0.2), QPointF(c.x(), c.y()), QPointF(c.x(), c.y() + k * 0.9));
        p.drawPath(q);
        p.drawPoint(QPointF(c.x(), c.y() + k * 2));
    }
}

void roundedButton(QPainter& p, const QRectF& r, const QColor& fill, const QColor& glyph) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The retest mark: a circular arrow.
    const double s = r.height() * 0.42;
    // The arrow's box is held 14 from the left edge and centred in height, so a wider button does
    // not move it.
    const QRectF a(r.left() + 14, r.center().y() - s / 2, s, s);
    p.setPen(line(glyph, 1.8));
    p.setBrush(Qt::NoBrush);
    // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The arc starts
    // at 60 degrees and sweeps 280, leaving a gap of 80 where the arrow head has room.
    p.drawArc(a, 60 * 16, 280 * 16);
    // The head sits on the arc's starting point, so the 60 here must change together with the 60
    // above. The sine is subtracted because y grows downwards while the arc's angles grow upwards.
    const QPointF tip(a.center().x() + s / 2 * std::cos(60 * M_PI / 180),
                      a.center().y() - s / 2 * std::sin(60 * M_PI / 180));
    p.drawLine(tip, tip + QPointF(-4.5, -1));
    p.drawLine(tip, tip + QPointF(0.5, 4.5));
}

// The function is taken by value and moved on, so the lambda's captured values are not copied a
// second time.
Picture pic(const QString& name, int w, int h, Draw draw) {
    return Picture{name, QSize(w, h), std::move(draw)};
}

void addScenes(QVector<Picture>& all) {
    // The outer lambda may hold the list by reference, as it is used only within this function.
    // The inner one is stored in the picture and outlives the call, so it copies its values.
    const auto add = [&all](const char* name, Family family, Link link, State state) {
        all.push_back(pic(name, 760, 180, [=](QPainter& p, const QRectF& r) { scene(p, r, family, link, state); }));
    };
    // The first five scenes are neutral and carry no badge; the four after them are connected and
    // unconnected pairs for the same family.
    add("image.png", Family::Two, Link::Tethered, State::Neutral);
    add("image_mk3.png", Family::Three, Link::Tethered, State::Neutral);
    // These two names get the same drawing.
    add("wireless_image1.png", Family::Two, Link::Wireless, State::Neutral);
    add("wireless_image2.png", Family::Two, Link::Wireless, State::Neutral);
    add("tethered_image.png", Family::Two, Link::Tethered, State::Neutral);
    add("wireless_connected_mk3.png", Family::Three, Link::Wireless, State::Connected);
    add("wireless_unconnected_mk3.png", Family::Three, Link::Wireless, State::Unconnected);
    add("tethered_connected_mk3.png", Family::Three, Link::Tethered, State::Connected);
    add("tethered_unconnected_mk3.png", Family::Three, Link::Tethered, State::Unconnected);
}

void addDevices(QVector<Picture>& all) {
    all.push_back(pic("HMD2.png", 69, 59, [](QPainter& p, const QRectF& r) {
        drawHeadset(p, r.adjusted(1, 6, -1, -6), Family::Two, Look{true});
    }));
    all.push_back(pic("HMD_mk3.png", 69, 59, [](QPainter& p, const QRectF& r) {
        drawHeadset(p, r.adjusted(1, 6, -1, -6), Family::Three, Look{true});
    }));
    // Each controller needs four pictures per family: left and right, each lit and unlit. In this
    // list "1" and "con" mean lit, "2" and "unc" unlit.
    const auto controller = [&all](const char* name, Family family, bool left, bool active) {
        all.push_back(pic(name, 20, 52, [=](QPainter& p, const QRectF& r) {
            drawController(p, r.adjusted(0.5, 0.5, -0.5, -0.5), family, left, Look{active});
        }));
    };
    controller("controller_left1.png", Family::Two, true, true);
    controller("controller_left2.png", Family::Two, true, false);
    controller("controller_right1.png", Family::Two, false, true);
    controller("controller_right2.png", Family::Two, false, false);
    controller("controller_left_con_mk3.png", Family::Three, true, true);
    controller("controller_left_unc_mk3.png", Family::Three, true, false);
    controller("controller_right_con_mk3.png", Family::Three, false, true);
    controller("controller_right_unc_mk3.png", Family::Three, false, false);
    // The loop variable serves as a flag: 0 paints VR_1 unlit, 1 paints VR_2 lit. The lambda must
    // copy it, since it runs after the loop has ended.
    for (int active = 0; active < 2; ++active) {
        all.push_back(pic(active ? "VR_2.png" : "VR_1.png", 270, 160, [=](QPainter& p, const QRectF& r) {
            drawHeadset(p, QRectF(r.left() + 40, r.top() + 20, 190, 110), Family::Three, Look{active == 1});
            drawController(p, QRectF(r.left() + 8, r.top() + 70, 30, 78), Family::Three, true, Look{active == 1});
            drawController(p, QRectF(r.right() - 38, r.top() + 70, 30, 78), Family::Three, false, Look{active == 1});
        }));
    }
    all.push_back(pic("pc.png", 160, 160, [](QPainter& p, const QRectF& r) {
        drawPc(p, QRectF(r.left() + 10, r.top() + 24, 140, 112), Look{true});
    }));
    all.push_back(pic("usb_hmd.png", 207, 163, [](QPainter& p, const QRectF& r) {
        deviceCard(p, r, [](QPainter& q, const QRectF& c) {
            // The headset's rectangle ends at 26 + 92 = 118, which is where the cable below
            // starts; move one and the other has to follow.
            drawHeadset(q, QRectF(c.left() + 24, c.top() + 26, 160, 92), Family::Three, Look{true});
            drawCable(q, QPointF(c.center().x(), c.top() + 118), QPointF(c.center().x() + 60, c.bottom() - 14), 10,
                      kPurple, false);
        });
    }));
    all.push_back(pic("usb_pc.png", 191, 160, [](QPainter& p, const QRectF& r) {
        deviceCard(p, r, [](QPainter& q, const QRectF& c) {
            drawPc(q, QRectF(c.left() + 26, c.top() + 20, 140, 112), Look{true});
            // The cable comes in from the lower right corner and ends at x 155, y 110, inside the
            // PC's rectangle. It is drawn after the PC and so lies over it.
            drawCable(q, QPointF(c.right() - 14, c.bottom() - 16), QPointF(c.right() - 36, c.top() + 110), 6, kPurple,
                      false);
        });
    }));
    for (int wireless = 0; wireless < 2; ++wireless) {
        all.push_back(
            pic(wireless ? "wireless_stream.png" : "tethered_stream.png", 350, 300, [=](QPainter& p, const QRectF& r) {
                // The card's texts fill it from top to foot; only an accent
                // edge and a faint mark in the corner stay clear of them.
                panel(p, r, 12, QColor(0x2A, 0x2D, 0x33), QColor(0x22, 0x24, 0x29));
                p.setPen(Qt::NoPen);
                p.setBrush(kPurple);
                p.drawRoundedRect(QRectF(r.center().x() - 28, r.top() + 1, 56, 3), 1.5, 1.5);
                QColor faint = kPurple;
                faint.setAlpha(60);
                const QPointF corner(r.right() - 34, r.top() + 40);
                if (wireless) {
                    drawWifi(p, corner, 44, faint);
                } else {
                    drawCable(p, corner + QPointF(-16, -14), corner + QPointF(16, 6), 18, faint, false);
                }
            }));
    }
}

void addMarks(QVector<Picture>& all) {
    // The badge radius leaves a margin for smooth edges: 1 on each side at 20 by 20, and half a
    // unit for the 7.5 radius at 16 by 16.
    all.push_back(pic("accord.png", 20, 20, [](QPainter& p, const QRectF& r) { drawBadge(p, r.center(), 9, true); }));
    all.push_back(
        pic("inconformity.png", 20, 20, [](QPainter& p, const QRectF& r) { drawBadge(p, r.center(), 9, false); }));
    all.push_back(
        pic("ic_connected.png", 16, 16, [](QPainter& p, const QRectF& r) { drawBadge(p, r.center(), 7.5, true); }));
    all.push_back(
        pic("ic_unconnected.png", 16, 16, [](QPainter& p, const QRectF& r) { drawBadge(p, r.center(), 7.5, false); }));
    all.push_back(pic("warning.png", 30, 25, [](QPainter& p, const QRectF& r) { warningTriangle(p, r, kYellow); }));
    all.push_back(pic("checkbox_unchecked.png", 18, 18, [](QPainter& p, const QRectF& r) { checkBox(p, r, false); }));
    all.push_back(pic("checkbox_checked.png", 18, 18, [](QPainter& p, const QRectF& r) { checkBox(p, r, true); }));
    // The numbering runs against what one might expect: 1 is the ticked box and 2 the empty one.
    all.push_back(pic("select_box_1.png", 16, 16, [](QPainter& p, const QRectF& r) { checkBox(p, r, true); }));
    all.push_back(pic("select_box_2.png", 16, 16, [](QPainter& p, const QRectF& r) { checkBox(p, r, false); }));
    // Names run from battery1.png to battery5.png; there is no picture for level 0.
    for (int level = 1; level <= 5; ++level)
        all.push_back(pic(QStringLiteral("battery%1.png").arg(level), 24, 15,
                          [=](QPainter& p, const QRectF& r) { battery(p, r, level); }));
    all.push_back(pic("update_dot.png", 12, 12, [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(r.center(), 4, 4);
    }));
    all.push_back(pic("icon_runtime.png", 20, 20, [](QPainter& p, const QRectF& r) {
        // A neutral mark for the VR runtime: a play sign in a ring.
        p.setPen(line(kGreyLight, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        // The triangle reaches 2.5 to the left but 4.5 to the right of the centre. That puts its
        // centre of gravity within 0.2 of the ring's centre, so it looks centred.
        QPainterPath play(QPointF(r.center().x() - 2.5, r.center().y() - 4.5));
        play.lineTo(r.center().x() + 4.5, r.center().y());
        play.lineTo(r.center().x() - 2.5, r.center().y() + 4.5);
        play.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kPurple);
        p.drawPath(play);
    }));
}

void addArrowsAndButtons(QVector<Picture>& all) {
    // One shape serves all directions and colours; only the angle and the colour differ between
    // these entries.
    all.push_back(pic("rightarrow.png", 16, 16, [](QPainter& p, const QRectF& r) { chevron(p, r, kWhite, 0); }));
    all.push_back(pic("arrow_right.png", 16, 16, [](QPainter& p, const QRectF& r) { chevron(p, r, kGreyLight, 0); }));
    all.push_back(pic("arrow_left.png", 16, 16, [](QPainter& p, const QRectF& r) { chevron(p, r, kGreyLight, 180); }));
    all.push_back(pic("arrow_down.png", 16, 16, [](QPainter& p, const QRectF& r) { chevron(p, r, kGreyLight, 90); }));
    all.push_back(pic("icon_arrow3_noraml.png", 16, 16, [](QPainter& p, const QRectF& r) { chevron(p, r, kText, 0); }));
    all.push_back(
        pic("icon_arrow3_hover.png", 16, 16, [](QPainter& p, const QRectF& r) { chevron(p, r, kPurpleLight, 0); }));
    all.push_back(
        pic("icon_arrow3_press.png", 16, 16, [](QPainter& p, const QRectF& r) { chevron(p, r, kPurpleDeep, 0); }));
    const struct {
        const char* state;
        QColor colour;
    } states[] = {{"normal", kGreyLight}, {"hover", kWhite}, {"press", kPurpleLight}};
    // Three states times four kinds give twelve pictures, named like bt_close_hover.png. A new
    // kind also needs a branch in titleButton(), or its pictures stay empty.
    for (const auto& s : states) {
        for (const char* kind : {"close", "min", "setting", "help"}) {
            // Colour and kind are copied into locals for the lambda to capture, because the table
            // of states is gone by the time the picture is painted.
            const QColor colour = s.colour;
            const QString k = QLatin1String(kind);
            all.push_back(pic(QStringLiteral("bt_%1_%2.png").arg(kind, s.state), 30, 30,
                              [=](QPainter& p, const QRectF& r) { titleButton(p, r, k, colour); }));
        }
    }
    all.push_back(pic("bt_retest_normal.png", 120, 36,
                      [](QPainter& p, const QRectF& r) { roundedButton(p, r, QColor(57, 57, 67), kText); }));
    all.push_back(pic("bt_retest_hover.png", 120, 36, [](QPainter& p, const QRectF& r) {
        roundedButton(p, r, QColor(0x4A, 0x4A, 0x56), kPurpleLight);
    }));
    all.push_back(pic("bt_retest_press.png", 120, 36,
                      [](QPainter& p, const QRectF& r) { roundedButton(p, r, QColor(27, 27, 27), kPurpleDeep); }));
    // The fill is that of the normal button at alpha 90, so the ground behind shows through.
    all.push_back(pic("bt_retest_disable.png", 120, 36, [](QPainter& p, const QRectF& r) {
        roundedButton(p, r, QColor(57, 57, 67, 90), QColor(200, 206, 218, 82));
    }));
}

void addGrounds(QVector<Picture>& all) {
    all.push_back(pic("bg.png", 800, 600, [](QPainter& p, const QRectF& r) {
        // The window proper is 788 by 588 inside the 800 by 600 picture; the border holds the
        // shadow and is deeper at the foot. layer_mask.png below repeats these insets and the
        // radius of 12, so they have to change together.
        const QRectF w = r.adjusted(6, 3, -6, -9);
        // Soft shadow under the frameless window.
        for (int i = 0; i < 6; ++i) {
            // Six faint layers, each one larger, add up to a shadow that is darkest next to the
            // window. The shift downwards makes it fall below. The largest layer spans y 0 to 599
            // and x 1 to 799, so it just fits the picture.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 14));
            p.drawRoundedRect(w.adjusted(-i, -i + 2, i, i + 3), 14 + i, 14 + i);
        }
        panel(p, w, 12, kWindow, kWindow, QColor(255, 255, 255, 18));
        // A faint glow centred on the top edge, a fifth of the way along. It is painted through
        // the window's own rounded shape, so it does not spill onto the shadow.
        QRadialGradient glow(QPointF(w.left() + w.width() * 0.2, w.top()), w.width() * 0.6);
        glow.setColorAt(0, QColor(146, 124, 255, 34));
        glow.setColorAt(1, QColor(146, 124, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(w, 12, 12);
    }));
    // A radius of 0 does more than square the corners: it selects the plain fill without an edge
    // line. bg_9 and bg_1 are both 788 wide and together 60 + 528 = 588 high, the size of the
    // window drawn in bg.png.
    const struct {
        const char* name;
        int w, h;
        QColor top, bottom;
        int radius;
    } grounds[] = {
        {"bg_1.png", 788, 528, kPage, kPage, 0},
        {"bg_2.png", 800, 540, kPage, kPage, 0},
        {"bg_3.png", 760, 180, QColor(0x26, 0x29, 0x2F), QColor(0x20, 0x22, 0x27), 12},
        {"bg_4.png", 340, 140, kPanel, kPanel, 12},
        {"bg_5.png", 230, 90, kPanel, kPanel, 12},
        {"bg_6.png", 230, 180, kPanel, kPanel, 12},
        {"bg_7.png", 492, 582, QColor(0x2A, 0x2D, 0x33), QColor(0x1F, 0x21, 0x25), 16},
        {"bg_8.png", 350, 300, QColor(0x2A, 0x2D, 0x33), QColor(0x22, 0x24, 0x29), 12},
        {"bg_9.png", 788, 60, QColor(0x1B, 0x1D, 0x22), kWindow, 0},
        {"bg_10.png", 432, 2, QColor(255, 255, 255, 26), QColor(255, 255, 255, 26), 0},
        {"bg_11.png", 160, 160, kPanel, kPanel, 12},
    };
    for (const auto& g : grounds) {
        // The lambda captures this copy of the row, since the table ends with this function. The
        // name may stay a bare pointer because it points to a string literal.
        const auto ground = g;
        all.push_back(pic(ground.name, ground.w, ground.h, [=](QPainter& p, const QRectF& r) {
            // A plain fill covers the rectangle to its very edge, while panel() would add a
            // hairline and a half-unit inset that show where two grounds meet.
            if (ground.radius == 0) {
                QLinearGradient fill(r.topLeft(), r.bottomLeft());
                fill.setColorAt(0, ground.top);
                fill.setColorAt(1, ground.bottom);
                p.fillRect(r, fill);
            } else {
                panel(p, r, ground.radius, ground.top, ground.bottom);
            }
        }));
    }
    all.push_back(pic("promptbackground.png", 360, 176, [](QPainter& p, const QRectF& r) {
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, QColor(0x2A, 0x2D, 0x33));
        fill.setColorAt(1, QColor(0x20, 0x22, 0x27));
        p.fillRect(r, fill);
    }));
    all.push_back(pic("tooltipbackground.png", 231, 36, [](QPainter& p, const QRectF& r) {
        // A bubble whose tip points left, at the mark it explains.
        QPainterPath bubble;
        // The body starts at 8 and the tip reaches to 10, so they overlap by 2 and can merge. At
        // 36 high the tip meets the side between y 11 and 25, clear of the rounded corners that
        // end at 8 and 28.
        bubble.addRoundedRect(QRectF(r.left() + 8, r.top(), r.width() - 8, r.height()), 8, 8);
        QPainterPath tip(QPointF(r.left(), r.center().y()));
        tip.lineTo(r.left() + 10, r.center().y() - 7);
        tip.lineTo(r.left() + 10, r.center().y() + 7);
        tip.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3A, 0x3F, 0x47));
        // Uniting the two paths first gives one outline, so no seam shows where the tip joins.
        p.drawPath(bubble.united(tip));
    }));
    all.push_back(pic("text_bg.png", 320, 40, [](QPainter& p, const QRectF& r) {
        panel(p, r, 8, QColor(255, 255, 255, 14), QColor(255, 255, 255, 10), QColor(255, 255, 255, 20));
    }));
    all.push_back(pic("layer_mask.png", 800, 600, [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        // The mask follows the window's shape, not the picture's, so the shadow border around it
        // is not darkened.
        p.drawRoundedRect(r.adjusted(6, 3, -6, -9), 12, 12);
    }));
    // Unlike the full mask, this strip has no insets and no rounded corners; only the black and
    // its alpha are the same.
    all.push_back(
        pic("layer_mask_top.png", 800, 60, [](QPainter& p, const QRectF& r) { p.fillRect(r, QColor(0, 0, 0, 150)); }));
}

void addPrompts(QVector<Picture>& all) {
    const struct {
        const char* name;
        int h;
        QColor colour;
        const char* mark;
    } prompts[] = {
        {"dialog_icon_hea_body_error_big.png", 304, kRedDeep, "cross"},
        {"dialog_icon_hea_body_error_small.png", 274, kRedDeep, "cross"},
        {"dialog_icon_hea_body_ok.png", 274, kGreen, "tick"},
        {"dialog_icon_hea_body_warning_yellow_big.png", 314, kYellow, "bang"},
        {"dialog_icon_hea_body_warning_yellow_small.png", 264, kYellow, "bang"},
        {"dialog_icon_hea_body_warning_purple.png", 334, kPurple, "bang"},
    };
    for (const auto& prompt : prompts) {
        const auto pr = prompt;
        all.push_back(pic(pr.name, 394, pr.h,
                          [=](QPainter& p, const QRectF& r) { promptPanel(p, r, pr.colour, QLatin1String(pr.mark)); }));
    }
}

}  // namespace

// Each call builds a fresh list that belongs to the caller. Names are not checked for duplicates,
// so a new entry has to bring a name of its own.
QVector<Picture> catalogue() {
    QVector<Picture> all;
    addScenes(all);
    addDevices(all);
    addMarks(all);
    addArrowsAndButtons(all);
    addGrounds(all);
    addPrompts(all);
    return all;
}

// All measures are fractions of the size, so the icon keeps its proportions at any size. The size
// must be positive, as an image without pixels cannot be painted on.
QImage programIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before the rounded square
    // leaves its corners uncovered.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size, size);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, kPurpleLight);
    fill.setColorAt(1, kPurpleDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(size * 0.03, size * 0.03, -size * 0.03, -size * 0.03), size * 0.22, size * 0.22);
    // A visor with a beam through it.
    const QRectF visor(size * 0.18, size * 0.34, size * 0.64, size * 0.34);
    p.setBrush(kWhite);
    p.drawRoundedRect(visor, visor.height() * 0.45, visor.height() * 0.45);
    p.setBrush(kPurpleDeep);
    // The beam is centred on the visor and leaves a fifth of its width free at either end. At size
    // 256 it is about 98 long and 18 thick.
    const QRectF beam(visor.left() + visor.width() * 0.2, visor.center().y() - size * 0.035, visor.width() * 0.6,
                      size * 0.07);
    p.drawRoundedRect(beam, beam.height() / 2, beam.height() / 2);
    return image;
}

// Returns one full turn of the spinner as count images; a count of 0 gives an empty list.
QVector<QImage> spinnerFrames(int size, int count) {
    QVector<QImage> frames;
    constexpr int kDots = 8;
    for (int f = 0; f < count; ++f) {
        // The format has no alpha, so each frame is opaque and carries the page colour itself; on
        // a ground of another colour it would show as a square.
        QImage image(size, size, QImage::Format_RGB32);
        image.fill(kPage);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF c(size / 2.0, size / 2.0);
        // Ring and dot radius add up to 0.45 of the size, so the dots stay inside the half-width
        // of 0.5.
        const double ring = size * 0.36;
        const double dot = size * 0.09;
        // The integer division turns the frame number into the leading dot. With 24 frames, frame
        // 5 gives 40 / 24 = 1: dot 1 has age 0, dot 0 age 1 and dot 2 age 7. Adding kDots before
        // the remainder keeps the age from going negative.
        for (int i = 0; i < kDots; ++i) {
            // The brightest dot walks round; the ones behind it fade.
            const int age = (f * kDots / count - i + kDots) % kDots;
            QColor colour = kPurple;
            // The alpha falls by 0.11 per step, from 1.0 for the leading dot to 0.23 at age 7, so
            // the last dot is still visible. More than 8 dots would need a smaller step.
            colour.setAlphaF(1.0 - age * 0.11);
            p.setBrush(colour);
            // The quarter turn taken off puts dot 0 at the top; as y grows downwards, higher
            // numbers follow clockwise.
            const double a = 2 * M_PI * i / kDots - M_PI / 2;
            p.drawEllipse(QPointF(c.x() + ring * std::cos(a), c.y() + ring * std::sin(a)), dot, dot);
        }
        frames.push_back(image);
    }
    return frames;
}

}  // namespace art
