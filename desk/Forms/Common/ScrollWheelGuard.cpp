#include "Forms/Common/ScrollWheelGuard.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

ScrollWheelGuard::ScrollWheelGuard(QAbstractScrollArea* area) : QObject(area), area(area) {}

void ScrollWheelGuard::guard(QWidget* control) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(this);
}

bool ScrollWheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->hasFocus()) return false;
    // The area scrolls by the same turn of the wheel; the control never sees it.
    QCoreApplication::sendEvent(area->viewport(), event);
    return true;
}
