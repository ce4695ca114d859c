#ifndef LUMSTYLELABELS_H
#define LUMSTYLELABELS_H

#include <QLabel>
#include <QString>

// Label classes whose look (font, size, colour) comes from the compiled-in style.qss:
// each is a class of its own so that the style sheet's type selectors can name it.

class BaseLabel : public QLabel {
    Q_OBJECT
public:
    explicit BaseLabel(QWidget* parent = nullptr);
};

class S14Label : public BaseLabel {
    Q_OBJECT
public:
    explicit S14Label(QWidget* parent = nullptr) : BaseLabel(parent) {}
};

class S16Label : public BaseLabel {
    Q_OBJECT
public:
    explicit S16Label(QWidget* parent = nullptr) : BaseLabel(parent) {}
};

class S18Label : public BaseLabel {
    Q_OBJECT
public:
    explicit S18Label(QWidget* parent = nullptr) : BaseLabel(parent) {}
};

class S26Label : public BaseLabel {
    Q_OBJECT
public:
    explicit S26Label(QWidget* parent = nullptr) : BaseLabel(parent) {}
};

class WhiteS14LeftLabel : public S14Label {
    Q_OBJECT
public:
    explicit WhiteS14LeftLabel(QWidget* parent = nullptr) : S14Label(parent) {}
};

class WhiteS14RigthLabel : public S14Label {
    Q_OBJECT
public:
    explicit WhiteS14RigthLabel(QWidget* parent = nullptr) : S14Label(parent) {}
};

class GrayS14LeftLabel : public S14Label {
    Q_OBJECT
public:
    explicit GrayS14LeftLabel(QWidget* parent = nullptr) : S14Label(parent) {}
};

// Shows rich text with links; the form connects linkActivated to onLinkActivated.
class LinkS14LeftLabel : public S14Label {
    Q_OBJECT
public:
    explicit LinkS14LeftLabel(QWidget* parent = nullptr) : S14Label(parent) {}

public slots:
    void onLinkActivated(const QString& url);
};

class WhiteS16CenterLabel : public S16Label {
    Q_OBJECT
public:
    explicit WhiteS16CenterLabel(QWidget* parent = nullptr) : S16Label(parent) {}
};

class GrayS16CenterLabel : public S16Label {
    Q_OBJECT
public:
    explicit GrayS16CenterLabel(QWidget* parent = nullptr) : S16Label(parent) {}
};

class WhiteS18CenterLabel : public S18Label {
    Q_OBJECT
public:
    explicit WhiteS18CenterLabel(QWidget* parent = nullptr) : S18Label(parent) {}
};

class WhiteS26CenterLabel : public S26Label {
    Q_OBJECT
public:
    explicit WhiteS26CenterLabel(QWidget* parent = nullptr) : S26Label(parent) {}
};

// A result mark of the PC check: shows whether a level meets the need and tells its
// page when the mouse enters or leaves it, so the page can explain the level.
class WithToolTipLabel : public BaseLabel {
    Q_OBJECT
public:
    explicit WithToolTipLabel(QWidget* parent = nullptr) : BaseLabel(parent) {}

    // Keeps the level and shows the "meets" mark for 2 and 3, the "does not" mark else.
    void setLevel(int32_t level);
    int32_t level() const { return mLevel; }

signals:
    void mouseInOrOut(bool isIn);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int32_t mLevel = 0;
};

#endif  // LUMSTYLELABELS_H
