/*
 * Gives windows their frameless, translucent look and fills their style sheet from a skin file;
 * the empty steps let a subclass override just the ones it needs.
 */
#include "CommonClasses/lumBaseWidget.h"

#include <QFile>

#include "CommonClasses/lumResources.h"
#include "CommonClasses/lumSkinTool.h"

lumBaseWidget::lumBaseWidget(QWidget* parent) : QWidget(parent) {
    // Skins name pictures of the compiled-in tree.
    lumEnsureResources();
}

void lumBaseWidget::initStyle() {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);
}

void lumBaseWidget::initWidgets() {}

void lumBaseWidget::initConnections() {}

void lumBaseWidget::loadSkin(QWidget* widget, const QString& skin) {
    if (!widget) return;
    QByteArray text;
    const QString path = lumSkinTool::skinFileFor(widget, skin);
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) text = file.readAll();
    }
    // Runs even when no file was found or opened: the empty text then clears an earlier sheet.
    widget->setStyleSheet(QString::fromUtf8(text));
}
