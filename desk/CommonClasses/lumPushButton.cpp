/*
 * Sets the flat flag, with which most styles leave the button's background unpainted until it is
 * pressed.
 */
#include "CommonClasses/lumPushButton.h"

lumPushButton::lumPushButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
}
