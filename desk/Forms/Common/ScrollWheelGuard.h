#pragma once
// Keeps the mouse wheel from editing a value control that lies in a scroll area: a
// slider (or any control that takes the wheel) only takes it while it has the focus;
// otherwise the wheel scrolls the area the user is reading, as it does between the
// controls. Scrolling past a slider must never change a setting.
#include <QObject>

class QAbstractScrollArea;
class QWidget;

class ScrollWheelGuard : public QObject {
    Q_OBJECT
public:
    explicit ScrollWheelGuard(QAbstractScrollArea* area);

    // The control takes the focus only by a click or Tab, never by the wheel.
    void guard(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea* area;
};
