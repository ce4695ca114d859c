/*
 * Lays out guide page 3 at fixed pixel positions and shows one of two sets of connection steps,
 * depending on the stored mode. The constructor builds the widgets, styles them and fills in the
 * texts; the mode-dependent part waits until the page is activated. Activation and the switch link
 * both end in updateView, which reads the settings again and sets picture, frames and wording
 * together. The Next button is only dressed here through an event filter, while moving on is left
 * to whoever connects to its click.
 */
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP3.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "CommonClasses/FormParts.h"
#include "Forms/Common/WordGapIcon.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NextButtonLook.h"
#include "services/SettingManager.h"

namespace {

using formparts::placed;

// An empty alignment leaves the label at Qt's default. The placeholder text stays visible until
// translateTexts or updateView replaces it, or the label is cleared.
QLabel* label(QWidget* parent, const char* name, int x, int y, int w, int h, Qt::Alignment alignment = {},
              bool wrap = false) {
    QLabel* l = placed<QLabel>(parent, name, x, y, w, h, formparts::Size::Free);
    if (alignment) l->setAlignment(alignment);
    l->setWordWrap(wrap);
    l->setText(QStringLiteral("TextLabel"));
    return l;
}

// Only 0 counts as wireless when the page is drawn; each other stored value is shown as tethered.
constexpr int kWirelessMode = 0;
constexpr int kTetheredMode = 1;
constexpr int kHeadsetTypeTwo = 2;

QString pictureSheet(const char* picture) {
    return QStringLiteral("QPushButton#widgetImage{border-image: url(:/VeltServer/resources/%1);}")
        .arg(QLatin1String(picture));
}

}  // namespace

// The order matters: styling and translating dereference the widgets that buildForm creates, and
// the logo can be placed only once the step 2 sentence has its final wording.
NoviceGuideP3::NoviceGuideP3(QWidget* parent) : lumBaseWidget(parent) {
    buildForm();
    initStyle();
    translateTexts();
    // Gives currentMode() the stored value even before the page has been activated for the first
    // time.
    mode = SettingManager::instance()->getMode();
    // Both labels lie on top of the button, which covers x 634 to 754 and y 467 to 507. Without
    // this attribute they would take the clicks and hover events meant for it.
    lbNextImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbArrowImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyNextButtonLook(btnP3Next, lbNextImage, lbArrowImage, NextButtonLook::Normal);
    btnP3Next->installEventFilter(this);
    new formparts::LinkLook(lbP3SubTitle, [this] { switchMode(); });
    placeRuntimeLogo();
}

void NoviceGuideP3::buildForm() {
    setObjectName(QStringLiteral("NoviceGuideP3"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Form"));

    lbP3Title = formparts::pageTitle(this, "lbP3Title");
    const formparts::SubtitleRow subtitle = formparts::subtitleRow(this, "widget", "lbP3SubTitle");
    widget = subtitle.row;
    lbLP = subtitle.before;
    lbP3SubTitle = subtitle.link;
    lbRP = subtitle.after;

    widgetImage = placed<QPushButton>(this, "widgetImage", 10, 77, 760, 180);
    // The connectors run under the step frames, so they come first.
    widgetImageWL = placed<QWidget>(this, "widgetImageWL", 207, 144, 9, 104);
    widgetImageTD1 = placed<QWidget>(this, "widgetImageTD1", 239, 156, 60, 92);
    widgetImageTD2 = placed<QWidget>(this, "widgetImageTD2", 551, 161, 10, 77);

    btnSubImage1 = placed<QPushButton>(this, "btnSubImage1", 44, 227, 210, 110);
    lbsub1_1 = label(this, "lbsub1_1", 54, 230, 190, 20);
    lbsub1_2 = label(this, "lbsub1_2", 64, 250, 180, 80, Qt::AlignLeft | Qt::AlignTop, true);
    btnSubImage2 = placed<QPushButton>(this, "btnSubImage2", 44, 352, 210, 70);
    lbsub2_1 = label(this, "lbsub2_1", 54, 362, 190, 50, Qt::AlignLeft | Qt::AlignTop, true);
    btnSteamVRLogo = placed<QPushButton>(this, "btnSteamVRLogo", 90, 363, 20, 20);
    lbsub5 = label(this, "lbsub5", 54, 422, 190, 50, Qt::AlignCenter, true);
    btnSubImage3 = placed<QPushButton>(this, "btnSubImage3", 279, 227, 210, 230);
    lbsub3_1 = label(this, "lbsub3_1", 289, 237, 190, 20);
    lbsub3_2 = label(this, "lbsub3_2", 299, 262, 190, 48, Qt::AlignLeft | Qt::AlignTop, true);
    lbsub3_3 = label(this, "lbsub3_3", 299, 315, 190, 35, {}, true);
    btnSubImage4 = placed<QPushButton>(this, "btnSubImage4", 514, 227, 230, 100);
    lbsub4_1 = label(this, "lbsub4_1", 524, 237, 205, 20);
    lbsub4_2 = label(this, "lbsub4_2", 534, 262, 200, 60, {}, true);

    btnP3Next = placed<QPushButton>(this, "btnP3Next", 634, 467, 120, 40);
    lbNextImage = label(this, "lbNextImage", 652, 475, 60, 24);
    lbArrowImage = label(this, "lbArrowImage", 720, 480, 16, 16);
    // This label carries no text, so the placeholder set by label() has to go; translateTexts does
    // not touch it.
    lbArrowImage->clear();

    QMetaObject::connectSlotsByName(this);
}

void NoviceGuideP3::initStyle() {
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
}

// Sets each text once, including four that updateView later replaces according to the mode. The
// keys reach tr() through a variable, which lupdate cannot collect, so a new key must be entered
// in the translations by other means.
void NoviceGuideP3::translateTexts() {
    const struct {
        QLabel* label;
        const char* key;
    } texts[] = {{lbP3Title, "lbP3Title"},
                 {lbP3SubTitle, "lbP3SubTitle"},
                 {lbsub1_1, "lbsub1_1"},
                 {lbsub1_2, "lbsub1_2"},
                 {lbsub2_1, "lbsub2_1"},
                 {lbsub3_1, "lbsub3_1"},
                 {lbsub3_2, "lbsub3_2"},
                 {lbsub3_3, "lbsub3_3"},
                 {lbsub4_1, "lbsub4_1"},
                 {lbsub4_2, "lbsub4_2"},
                 {lbsub5, "lbsub5"},
                 {lbNextImage, "lbNextImage"},
                 {lbLP, "lp"},
                 {lbRP, "rp"}};
    for (const auto& t : texts) t.label->setText(tr(t.key));
}

// The logo stands inside the step 2 sentence, in the room its wording leaves.
void NoviceGuideP3::placeRuntimeLogo() {
    placeInWordGap(btnSteamVRLogo, lbsub2_1);
}

// Receives the index of whichever page became current, so the others have to be filtered out here.
void NoviceGuideP3::WidgetActive(int index) {
    if (index == kPageIndex) updateView();
}

// Steps 1 and 2 stay visible in both modes; step 3 belongs to wireless and step 4 to tethered. The
// picture depends on two values: mode 1 with headset type 2 gives tethered_image.png, while mode 0
// with another type gives wireless_unconnected_mk3.png.
void NoviceGuideP3::updateView() {
    mode = SettingManager::instance()->getMode();
    const bool wireless = mode == kWirelessMode;
    const bool typeTwo = SettingManager::instance()->getHmdType() == kHeadsetTypeTwo;
    if (wireless)
        widgetImage->setStyleSheet(pictureSheet(typeTwo ? "wireless_image1.png" : "wireless_unconnected_mk3.png"));
    else
        widgetImage->setStyleSheet(pictureSheet(typeTwo ? "tethered_image.png" : "tethered_unconnected_mk3.png"));

    // The casts give the list a single element type; with mixed pointer types it could not be
    // deduced.
    for (QWidget* w : {static_cast<QWidget*>(btnSubImage3), widgetImageWL, static_cast<QWidget*>(lbsub3_1),
                       static_cast<QWidget*>(lbsub3_2), static_cast<QWidget*>(lbsub3_3)})
        w->setVisible(wireless);
    for (QWidget* w : {static_cast<QWidget*>(btnSubImage4), widgetImageTD1, widgetImageTD2,
                       static_cast<QWidget*>(lbsub4_1), static_cast<QWidget*>(lbsub4_2)})
        w->setVisible(!wireless);

    lbP3Title->setText(wireless ? tr("wireless Title") : tr("tethered Title"));
    lbP3SubTitle->setText(wireless ? tr("change to Tethered") : tr("change to Wireless"));
    lbsub1_1->setText(wireless ? tr("lbsub1_1_wireless") : tr("lbsub1_1_tethered"));
    lbsub1_2->setText(wireless ? tr("lbsub1_2_wireless") : tr("lbsub1_2_tethered"));
}

// Writes the opposite of the mode last read, then lets updateView read it back, so the page
// follows what is stored. From mode 0 this stores 1; from 1, or an unknown value, it stores 0.
void NoviceGuideP3::switchMode() {
    SettingManager::instance()->setMode(mode == kWirelessMode ? kTetheredMode : kWirelessMode);
    updateView();
}

// The filter only watches: the event still goes to the base class, so the button keeps its normal
// click handling.
bool NoviceGuideP3::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btnP3Next) filterNextButton(event);
    return lumBaseWidget::eventFilter(watched, event);
}

void NoviceGuideP3::filterNextButton(QEvent* event) {
    // A release has no case of its own, so the pressed look lasts until the pointer leaves or
    // enters again.
    switch (event->type()) {
        case QEvent::Enter:
            applyNextButtonLook(btnP3Next, lbNextImage, lbArrowImage, NextButtonLook::Hover);
            break;
        case QEvent::MouseButtonPress:
            applyNextButtonLook(btnP3Next, lbNextImage, lbArrowImage, NextButtonLook::Pressed);
            break;
        case QEvent::Leave:
            applyNextButtonLook(btnP3Next, lbNextImage, lbArrowImage, NextButtonLook::Normal);
            break;
        default:
            break;
    }
}
