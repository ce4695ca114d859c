/*
 * Builds the page on which the streaming mode is chosen and stores the choice as soon as a start
 * button is clicked. The constructor creates the widgets, then styles them, then puts in the
 * translated texts, in that order because the later steps need the widgets to exist. The click
 * slots only write the mode to SettingManager; they do not change the page themselves.
 */
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP0.h"

#include <QLabel>

#include "CommonClasses/FormParts.h"
#include "CommonClasses/lumPushButton.h"
#include "services/SettingManager.h"

namespace {

using formparts::placed;

// The text set here is a placeholder that translateTexts replaces. Word wrap lets longer
// translations stay within the fixed width.
QLabel* centredLabel(QWidget* parent, const char* name, int x, int y, int w, int h) {
    QLabel* label = placed<QLabel>(parent, name, x, y, w, h);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setText(QStringLiteral("TextLabel"));
    return label;
}

// These numbers are what setMode receives, so code that reads the mode has to use the same values.
constexpr int kWirelessMode = 0;
constexpr int kTetheredMode = 1;

}  // namespace

NoviceGuideP0::NoviceGuideP0(QWidget* parent) : lumBaseWidget(parent) {
    buildForm();
    initStyle();
    translateTexts();
    // The pictures only show the choice; a click on them must reach nothing.
    WidgetWirelessStreaming->setAttribute(Qt::WA_TransparentForMouseEvents);
    WidgetTetheredStreaming->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NoviceGuideP0::buildForm() {
    setObjectName(QStringLiteral("NoviceGuideP0"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Form"));

    lbSelectHMD = formparts::pageTitle(this, "lbSelectHMD");
    lbSelectHMD->setTextFormat(Qt::AutoText);
    lbSelectHMD->setText(QString::fromUtf8("欢迎使用Beamdesk"));

    // The picture buttons first, so the texts over them stay on top.
    WidgetWirelessStreaming = placed<lumPushButton>(this, "WidgetWirelessStreaming", 34, 87, 350, 300);
    WidgetTetheredStreaming = placed<lumPushButton>(this, "WidgetTetheredStreaming", 404, 87, 350, 300);

    lbWireless = centredLabel(this, "lbWireless", 54, 90, 310, 80);
    lbwl1 = centredLabel(this, "lbwl1", 54, 177, 310, 44);
    lbwl2 = centredLabel(this, "lbwl2", 54, 236, 310, 60);
    lbwl3 = centredLabel(this, "lbwl3", 54, 298, 310, 60);
    btnWireless = placed<lumPushButton>(this, "btnWireless", 34, 387, 350, 40);
    btnWireless->setText(QStringLiteral("abcd"));

    lbTethered = centredLabel(this, "lbTethered", 424, 90, 310, 80);
    lbtd1 = centredLabel(this, "lbtd1", 424, 177, 310, 44);
    lbtd2 = centredLabel(this, "lbtd2", 424, 236, 310, 60);
    btnTethered = placed<lumPushButton>(this, "btnTethered", 404, 387, 350, 40);
    btnTethered->setText(QStringLiteral("abcd"));

    // Binds on_btnWireless_clicked and on_btnTethered_clicked by object name, so it must run after
    // the buttons exist, and renaming a button or its slot breaks the link.
    QMetaObject::connectSlotsByName(this);
}

// Called from the constructor, where a virtual call reaches this class's version and not one in a
// subclass.
void NoviceGuideP0::initStyle() {
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
}

// Replaces every text that buildForm set on the labels and the two start buttons; a new label
// needs a line here too.
void NoviceGuideP0::translateTexts() {
    lbSelectHMD->setText(tr("Welcome to Lumo VR Beamdesk"));
    lbWireless->setText(tr("wireless"));
    lbwl1->setText(tr("wl1"));
    lbwl2->setText(tr("wl2"));
    lbwl3->setText(tr("wl3"));
    btnWireless->setText(tr("startWireless"));
    lbTethered->setText(tr("tethered"));
    lbtd1->setText(tr("td1"));
    lbtd2->setText(tr("td2"));
    btnTethered->setText(tr("startTethered"));
}

void NoviceGuideP0::on_btnWireless_clicked() {
    SettingManager::instance()->setMode(kWirelessMode);
}

void NoviceGuideP0::on_btnTethered_clicked() {
    SettingManager::instance()->setMode(kTetheredMode);
}
