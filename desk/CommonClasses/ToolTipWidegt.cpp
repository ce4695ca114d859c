/*
 * Builds a frameless tool window that takes its outline and background from a picture and shows
 * one replaceable line of text.
 */
#include "CommonClasses/ToolTipWidegt.h"

#include <QBitmap>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>

#include "CommonClasses/lumResources.h"
#include "CommonClasses/lumStyleLabels.h"

ToolTipWidegt::ToolTipWidegt(QWidget* parent) : QWidget(parent) {
    lumEnsureResources();
    // Creates the label, so it has to run before the text is set below.
    buildForm();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    const QPixmap picture(QStringLiteral(":/VeltServer/resources/tooltipbackground"));
    if (!picture.isNull()) {
        // The mask cuts the window to the picture's opaque pixels; without it the corners would
        // show as a rectangle.
        setMask(picture.mask());
        QPalette palette = this->palette();
        palette.setBrush(QPalette::Window, QBrush(picture));
        setPalette(palette);
        // buildForm fixed the height at kHeight, so only the width follows the picture here.
        resize(picture.size());
    }
    // Stands until setText replaces it, so the tooltip is not blank at first.
    label->setText(tr("无法识别"));
}

void ToolTipWidegt::buildForm() {
    setObjectName(QStringLiteral("ToolTipWidegt"));
    resize(kWidth, kHeight);
    setFixedHeight(kHeight);
    verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    // The text line of the program's font is 21 px high: the margins leave it 22 of the 36.
    verticalLayout_2->setContentsMargins(26, 7, 0, 7);
    label = new WhiteS14LeftLabel(this);
    label->setObjectName(QStringLiteral("label"));
    verticalLayout_2->addWidget(label);
    setWindowTitle(tr("Form"));
}

void ToolTipWidegt::setText(const QString& text) {
    label->setText(text);
}

QString ToolTipWidegt::text() const {
    return label->text();
}
