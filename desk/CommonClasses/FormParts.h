#pragma once
// The pieces every window of the program builds the same way: a child placed at a fixed
// place, the ground that fills a window, a page's title, the subtitle row with its link
// ("Not what you use? Use a USB cable"), and the link's look as the mouse moves over it.
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

class QEvent;
class QLabel;
class QWidget;

namespace formparts {

// A named child at a place of its parent; fixed there unless it may grow (a wrapped text,
// a row whose layout sizes it).
enum class Size { Fixed, Free };

template <typename W>
W* placed(QWidget* parent, const char* name, int x, int y, int w, int h, Size size = Size::Fixed) {
    auto* child = new W(parent);
    child->setObjectName(QLatin1String(name));
    child->setGeometry(x, y, w, h);
    if (size == Size::Fixed) child->setFixedSize(w, h);
    return child;
}

// A named child whose place its parent's layout gives.
template <typename W>
W* named(QWidget* parent, const char* name) {
    auto* child = new W(parent);
    child->setObjectName(QLatin1String(name));
    return child;
}

// The window's own layout (no spacing, no margins) with one named child filling it.
QWidget* ground(QWidget* window, const char* name);

// The page title across the top of a guide page, centred.
QLabel* pageTitle(QWidget* page, const char* name);

// The row under a page's title: words before the link, the link, words after it.
struct SubtitleRow {
    QWidget* row;
    QLabel* before;
    QLabel* link;
    QLabel* after;
};
SubtitleRow subtitleRow(QWidget* page, const char* rowName, const char* linkName);

// The subtitle link's look under the mouse (hover, pressed, normal) and its action on a
// left-button release.
class LinkLook : public QObject {
    Q_OBJECT
public:
    LinkLook(QLabel* link, std::function<void()> action);

    static const char* const kNormal;
    static const char* const kHover;
    static const char* const kPressed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* link;
    std::function<void()> action;
};

}  // namespace formparts
