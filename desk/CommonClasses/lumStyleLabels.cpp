/*
 * Gives the style labels their shared behaviour: the base constructor registers the compiled-in
 * tree from which setLevel loads its pictures, activated links go to the desktop's handler, and
 * hovering is passed on as a signal.
 */
#include "CommonClasses/lumStyleLabels.h"

#include <QDesktopServices>
#include <QPixmap>
#include <QUrl>

#include "CommonClasses/lumResources.h"

BaseLabel::BaseLabel(QWidget* parent) : QLabel(parent) {
    lumEnsureResources();
}

void LinkS14LeftLabel::onLinkActivated(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

void WithToolTipLabel::setLevel(int32_t level) {
    mLevel = level;
    // The initial level 0 shows no picture until this is called; 1 or 4 gives the second one.
    const bool meets = level == 2 || level == 3;
    setPixmap(QPixmap(meets ? QStringLiteral(":/VeltServer/resources/accord")
                            : QStringLiteral(":/VeltServer/resources/inconformity")));
}

void WithToolTipLabel::enterEvent(QEvent* event) {
    BaseLabel::enterEvent(event);
    emit mouseInOrOut(true);
}

void WithToolTipLabel::leaveEvent(QEvent* event) {
    BaseLabel::leaveEvent(event);
    emit mouseInOrOut(false);
}
