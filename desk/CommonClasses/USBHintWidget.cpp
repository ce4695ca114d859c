/*
 * Builds a fixed-size dialog in code, with placeholder texts that are replaced by translated ones
 * before construction ends. Later calls only place, show and hide the same widgets.
 */
#include "CommonClasses/USBHintWidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

#include "CommonClasses/FormParts.h"
#include "CommonClasses/lumPushButton.h"

namespace {

using formparts::placed;

}  // namespace

USBHintWidget::USBHintWidget(QWidget* parent) : lumBaseWidget(parent), mParent(parent) {
    // The form comes first: the style sheet refers to its object names, and the texts go into
    // labels that buildForm() creates.
    buildForm();
    initStyle();
    translateTexts();
}

USBHintWidget::~USBHintWidget() = default;

void USBHintWidget::buildForm() {
    setObjectName(QStringLiteral("USBHintWidget"));
    setFixedSize(kWidth, kHeight);
    setWindowIcon(QIcon(QStringLiteral(":/VeltServer/resources/icon_48.png")));
    wgtUSBHint = formparts::ground(this, "wgtUSBHint");
    wgtUSBHint->setFixedSize(kWidth, kHeight);

    lbTitle = placed<QLabel>(wgtUSBHint, "lbTitle", 31, 31, 360, 26);
    btnHMD = placed<lumPushButton>(wgtUSBHint, "btnHMD", 244, 88, 207, 163);
    lbHMD = placed<QLabel>(wgtUSBHint, "lbHMD", 41, 81, 200, 186);
    lbHMD->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbHMD->setWordWrap(true);
    lbLine = placed<QLabel>(wgtUSBHint, "lbLine", 30, 266, 432, 2);
    btnPC = placed<lumPushButton>(wgtUSBHint, "btnPC", 38, 291, 191, 160);
    lbPC = placed<QLabel>(wgtUSBHint, "lbPC", 251, 281, 200, 180);
    lbPC->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbPC->setWordWrap(true);
    btnConfirm = placed<lumPushButton>(wgtUSBHint, "btnConfirm", 351, 524, 100, 24);

    setWindowTitle(QStringLiteral("Form"));
    lbTitle->setText(QStringLiteral("TextLabel"));
    lbHMD->setText(QStringLiteral("TextLabel"));
    lbPC->setText(QStringLiteral("TextLabel"));
    btnConfirm->setText(QStringLiteral("PushButton"));
    // Connects on_btnConfirm_clicked() through the button's object name, so it has to run after
    // the children exist; renaming the button alone would break the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

void USBHintWidget::initStyle() {
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
}

void USBHintWidget::translateTexts() {
    lbTitle->setText(tr("USB connect"));
    lbPC->setText(tr("pc info"));
    lbHMD->setText(tr("hmd info"));
    btnConfirm->setText(tr("confirm"));
}

void USBHintWidget::showCentered() {
    setWindowModality(Qt::ApplicationModal);
    // Qt::Dialog makes a widget with a parent a window of its own. Changing the flags hides a
    // visible widget, so show() has to come afterwards.
    setWindowFlags(windowFlags() | Qt::Dialog);
    QWidget* top = nullptr;
    for (QWidget* up = mParent; up; up = up->parentWidget()) top = up;
    if (top) {
        const QRect area = top->geometry();
        // Half the parent window minus half the dialog: a window at x 100 that is 1292 wide puts
        // this 492 wide dialog at 100 + 646 - 246 = 500.
        move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
    }
    show();
}

void USBHintWidget::on_btnConfirm_clicked() {
    hide();
}
