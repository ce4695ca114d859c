/*
 * Turns a left mouse press into clicked(), at the press and not at the release.
 */
#include "CommonClasses/lumLabel.h"

#include <QMouseEvent>

lumLabel::lumLabel(QWidget* parent) : QLabel(parent) {}

void lumLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}
