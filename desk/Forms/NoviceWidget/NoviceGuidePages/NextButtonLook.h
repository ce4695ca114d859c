#ifndef NEXTBUTTONLOOK_H
#define NEXTBUTTONLOOK_H

class QWidget;

// The guide pages' "next" button is a plain button with a text label and an arrow
// label laid over it; the three follow the mouse together.
enum class NextButtonLook { Normal, Hover, Pressed };

void applyNextButtonLook(QWidget* button, QWidget* text, QWidget* arrow, NextButtonLook look);

#endif  // NEXTBUTTONLOOK_H
