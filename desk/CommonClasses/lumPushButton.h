#ifndef LUMPUSHBUTTON_H
#define LUMPUSHBUTTON_H

#include <QPushButton>

// A flat push button; its whole look comes from the skin style sheets.
class lumPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit lumPushButton(QWidget* parent = nullptr);
};

#endif  // LUMPUSHBUTTON_H
