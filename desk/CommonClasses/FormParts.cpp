/*
 * Builds the shared widget pieces of the program's windows and gives a link label its mouse
 * behaviour. The builders create children under the widget passed in, so Qt's parent ownership
 * frees them, and return plain pointers for the caller to fill with text. LinkLook then watches
 * one such label through an event filter and swaps its style sheet as the mouse acts on it.
 */
#include "CommonClasses/FormParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace formparts {

const char* const LinkLook::kNormal =
    "font: 14px \"Microsoft YaHei UI\";text-decoration:underline;color: rgb(200,206,218);";
const char* const LinkLook::kHover =
    "font: 14px \"Microsoft YaHei UI\";text-decoration:underline;color: rgb(164,147,255);";
const char* const LinkLook::kPressed =
    "font: 14px \"Microsoft YaHei UI\";text-decoration:underline;color: rgb(102,86,190);";

QWidget* ground(QWidget* window, const char* name) {
    auto* layout = new QHBoxLayout(window);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* child = named<QWidget>(window, name);
    layout->addWidget(child);
    return child;
}

QLabel* pageTitle(QWidget* page, const char* name) {
    auto* title = placed<QLabel>(page, name, 34, 17, 720, 40);
    title->setAlignment(Qt::AlignCenter);
    return title;
}

SubtitleRow subtitleRow(QWidget* page, const char* rowName, const char* linkName) {
    SubtitleRow parts{};
    // Free leaves out the fixed size, so the row can still be resized when its words need more
    // room.
    parts.row = placed<QWidget>(page, rowName, 214, 62, 360, 20, Size::Free);
    auto* layout = new QHBoxLayout(parts.row);
    layout->setContentsMargins(0, 0, 0, 0);
    parts.before = named<QLabel>(parts.row, "lbLP");
    parts.before->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    parts.link = named<QLabel>(parts.row, linkName);
    parts.link->setAlignment(Qt::AlignCenter);
    parts.link->setCursor(Qt::PointingHandCursor);
    parts.after = named<QLabel>(parts.row, "lbRP");
    parts.after->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // The order here is the order on screen. The outer labels align towards the middle one, so the
    // words sit close to the link.
    for (QLabel* label : {parts.before, parts.link, parts.after}) layout->addWidget(label);
    return parts;
}

// The label is also the QObject parent, so this filter is deleted with it and needs no owner. The
// action must not be empty, as it is called unchecked.
LinkLook::LinkLook(QLabel* link, std::function<void()> action) : QObject(link), link(link), action(std::move(action)) {
    link->setStyleSheet(QLatin1String(kNormal));
    link->installEventFilter(this);
}

bool LinkLook::eventFilter(QObject* watched, QEvent* event) {
    if (watched != link) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Enter:
            link->setStyleSheet(QLatin1String(kHover));
            break;
        case QEvent::MouseButtonPress:
            link->setStyleSheet(QLatin1String(kPressed));
            break;
        case QEvent::Leave:
            link->setStyleSheet(QLatin1String(kNormal));
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) action();
            break;
        default:
            break;
    }
    // False passes the event on, so the label still handles it itself.
    return false;
}

}  // namespace formparts
