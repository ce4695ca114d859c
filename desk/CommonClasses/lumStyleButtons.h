#ifndef LUMSTYLEBUTTONS_H
#define LUMSTYLEBUTTONS_H

#include <QPushButton>

// Button classes whose look comes from the compiled-in style.qss (type selectors).

class BaseButton : public QPushButton {
    Q_OBJECT
public:
    explicit BaseButton(QWidget* parent = nullptr);
};

class GrayRoundedButton : public BaseButton {
    Q_OBJECT
public:
    explicit GrayRoundedButton(QWidget* parent = nullptr) : BaseButton(parent) {}
};

class GrayS16RoundedButton : public GrayRoundedButton {
    Q_OBJECT
public:
    explicit GrayS16RoundedButton(QWidget* parent = nullptr) : GrayRoundedButton(parent) {}
};

#endif  // LUMSTYLEBUTTONS_H
