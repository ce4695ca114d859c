/*
 * Guides the user through connecting a headset and, once one is there, shows its state and
 * batteries. The constructor builds, skins and words the widgets, then creates the client manager
 * and starts a timer. Each tick fetches the client list and repaints the page from its first
 * entry, or in the disconnected look when it is empty; requests to start SteamVR or a bandwidth
 * test and changes of the listen port arrive as signals instead. Mode, headset type and device
 * options live in SettingManager and are read again when needed. The bandwidth test reports
 * through callbacks that touch only two flags and the log.
 */
#include "Forms/EquipmentWidget/EquipmentWidget.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "CommonClasses/FormParts.h"
#include "CommonClasses/IperfCB.h"
#include "CommonClasses/SwitchButton.h"
#include "CommonClasses/USBHintWidget.h"
#include "CommonClasses/lumBandwidthTool.h"
#include "CommonClasses/lumPushButton.h"
#include "CommonClasses/lumWebPages.h"
#include "Forms/Common/WordGapIcon.h"
#include "services/ClientManager.h"
#include "services/DriverManager.h"
#include "services/SettingManager.h"

namespace {

using formparts::named;
using formparts::placed;

QLabel* label(QWidget* parent, const char* name, int x, int y, int w, int h) {
    QLabel* l = placed<QLabel>(parent, name, x, y, w, h);
    l->setText(QStringLiteral("TextLabel"));
    return l;
}

constexpr int kTypeTwo = 2;
// The value of getMode() for a wireless connection; the page treats every other value as tethered,
// and the mode link writes 1 for that.
constexpr int kWireless = 0;
constexpr int kMaxEyeWidth = 2560;
constexpr int kShortNameLimit = 11;
constexpr int kShortNameKeep = 10;
// A headset that vanished mid-connect would keep the client waiting for ever: the test
// cannot be stopped while it connects.
constexpr const char* kConnectTimeoutMs = "3000";

// Setting a widget's style sheet replaces its whole former sheet, so both colours repeat the font;
// with the colour alone the label would lose this font at the first change of state.
const char* const kGreen = "font: 16px \"Microsoft YaHei UI\";color: rgb(22,188,156);";
const char* const kRed = "font: 16px \"Microsoft YaHei UI\";color: rgb(255,81,103);";

QString resource(const QString& picture) {
    return QStringLiteral(":/VeltServer/resources/") + picture;
}

void setPicture(QPushButton* button, const QString& picture) {
    button->setStyleSheet(QStringLiteral("border-image: url(") + resource(picture) + QStringLiteral(");"));
}

// The id selector limits the picture to this one button, while the bare rule of setPicture() also
// reaches its children. It relies on the object name: for btnHMD the rule begins with
// QPushButton#btnHMD. Both helpers replace the button's whole style sheet, so nothing else may be
// kept in it.
void setNamedPicture(QPushButton* button, const QString& picture) {
    button->setStyleSheet(QStringLiteral("QPushButton#") + button->objectName() +
                          QStringLiteral("{border-image: url(") + resource(picture) + QStringLiteral(");}"));
}

QString modePicture(int type, bool wireless, bool connected) {
    if (type == kTypeTwo)
        return wireless ? QStringLiteral("wireless_image2.png") : QStringLiteral("tethered_image.png");
    if (wireless)
        return connected ? QStringLiteral("wireless_connected_mk3.png")
                         : QStringLiteral("wireless_unconnected_mk3.png");
    return connected ? QStringLiteral("tethered_connected_mk3.png") : QStringLiteral("tethered_unconnected_mk3.png");
}

QString feedbackFormAddress() {
    return makerWebSite() + QStringLiteral("/feedback/streaming.html");
}

// An unlisted language, an empty one included, falls back to the cn edition. The codes are
// compared exactly: EN gives /us/help/controller_buttons.html after the site address, while en in
// small letters would give the cn page.
QString controllerFaqAddress(const QString& language) {
    const char* edition = "cn";
    if (language == QLatin1String("EN"))
        edition = "us";
    else if (language == QLatin1String("JP"))
        edition = "jp";
    else if (language == QLatin1String("KO"))
        edition = "kr";
    return makerWebSite() + QStringLiteral("/%1/help/controller_buttons.html").arg(QLatin1String(edition));
}

}  // namespace

// Keeps names of up to 11 characters whole and cuts longer ones to 10 plus three dots, which
// bounds the room they take in the step texts. DESKTOP-AB1 stays as it is, while DESKTOP-AB12
// becomes DESKTOP-AB..., at 13 characters the longest possible result.
QString EquipmentWidget::shortHostName(const QString& name) {
    if (name.size() <= kShortNameLimit) return name;
    return name.left(kShortNameKeep) + QStringLiteral("...");
}

// Each level covers 20 percent and includes its lower bound: 19 gives battery1.png, 20 gives
// battery2.png, 79 gives battery4.png and 80 gives battery5.png. Values outside 0 to 100 need no
// check, as negative ones end in level 1 and large ones in level 5.
QString EquipmentWidget::batteryPictureForPercent(int percent) {
    const int level = percent < 20 ? 1 : percent < 40 ? 2 : percent < 60 ? 3 : percent < 80 ? 4 : 5;
    return QStringLiteral("battery%1.png").arg(level);
}

// The order matters: buildForm() makes the widgets that the later steps use, translateTexts() sets
// general wording that UpdateSettingSummary() then replaces, and initDeviceState() creates the
// client manager before the timer whose ticks ask it for clients.
EquipmentWidget::EquipmentWidget(QWidget* parent) : lumBaseWidget(parent) {
    buildForm();
    // buildForm() gives two of these panels a background of their own, and a widget's own sheet
    // wins over one set on its parent. Emptying them lets the skin loaded next decide.
    for (QWidget* w : {widgetConnectStatus, widgetHelp, widgetSetting}) w->setStyleSheet(QString());
    initStyle();
    initLanguageLayout();
    translateTexts();
    // The logo stands inside the step 2 text, in the room its wording leaves.
    placeInWordGap(btnLogo, lbSub2_2);
    hmdType = SettingManager::instance()->getHmdType();
    if (hmdType == kTypeTwo)
        SettingManager::instance()->setHmd(QStringLiteral("arda2"));
    else if (hmdType == 3)
        SettingManager::instance()->setHmd(QStringLiteral("arda3"));
    UpdateSettingSummary();
    initDeviceState();
    refreshTimer = new QTimer();
    connect(refreshTimer, &QTimer::timeout, this, &EquipmentWidget::TimerUpdate);
    refreshTimer->start(kRefreshMs);
    // Connected only after initDeviceState() has set the switch from the settings, so that loading
    // the stored value does not write it straight back.
    connect(wgtSwitch, &SwitchButton::checkedChanged, this, &EquipmentWidget::sltMicSwitchChange);
    connect(lbHMDHint, &QLabel::linkActivated, this, &EquipmentWidget::PopUSBHintWidget);
    // Wires slots such as on_btnMic_clicked() to the child whose object name stands in the middle,
    // so the children must exist and be named by now. Renaming a button in buildForm() alone cuts
    // its link without a compile error.
    QMetaObject::connectSlotsByName(this);
    // A click on the subtitle flips the stored mode, 0 to 1 and back, and the view then reads it
    // again from the settings. The flip starts from connectMode, which each timer tick renews.
    new formparts::LinkLook(lbEquiSubTitle, [this] {
        SettingManager::instance()->setMode(connectMode == kWireless ? 1 : 0);
        UpdateConnectModeView();
    });
    for (QLabel* help : {lbHelp_1, lbHelp_2, lbHelp_3, lbHelp_4}) help->setOpenExternalLinks(true);
    for (QLabel* l : {lbEquiSubTitle, lbDisplayTitle, lbDisplay, lbControllerModeTitle, lbControllerMode,
                      lbMicStatusTitle, lbMicStatus})
        l->adjustSize();
}

EquipmentWidget::~EquipmentWidget() {
    // The timer was made without a parent, so the page frees it itself; no tick can come after
    // this.
    delete refreshTimer;
    if (bandwidthTool) {
        // The run's callbacks reach into this page: end the run and wait for it before the
        // page's members go.
        bandwidthTool->stop();
        delete bandwidthTool;
        bandwidthTool = nullptr;
    }
}

void EquipmentWidget::buildForm() {
    setObjectName(QStringLiteral("EquipmentWidget"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Form"));

    lbEquiTitle = formparts::pageTitle(this, "lbEquiTitle");
    const formparts::SubtitleRow subtitle = formparts::subtitleRow(this, "widget_2", "lbEquiSubTitle");
    widget_2 = subtitle.row;
    lbLP = subtitle.before;
    lbEquiSubTitle = subtitle.link;
    lbRP = subtitle.after;
    lbEquiSubTitle->setMinimumSize(50, 20);
    lbEquiSubTitle->setMaximumHeight(20);

    widgetImage = placed<lumPushButton>(this, "widgetImage", 10, 77, 760, 180);
    widgetUnconnect = placed<QWidget>(this, "widgetUnconnect", 34, 227, 710, 280);
    btnEquiPrev = placed<lumPushButton>(widgetUnconnect, "btnEquiPrev", 0, 240, 100, 40);
    btnSubImage1 = placed<QPushButton>(widgetUnconnect, "btnSubImage1", 480, 0, 230, 90);
    btnSubImage2 = placed<QPushButton>(widgetUnconnect, "btnSubImage2", 480, 100, 230, 180);
    // Has to share its parent with lbSub2_2, because placeInWordGap() works out the position in
    // the coordinates of the label's parent. The place given here is temporary: the logo is moved
    // or hidden once the text is known.
    btnLogo = placed<QPushButton>(widgetUnconnect, "btnLogo", 560, 118, 24, 24);
    lbSub1_1 = label(widgetUnconnect, "lbSub1_1", 490, 10, 200, 20);
    lbSub1_2 = label(widgetUnconnect, "lbSub1_2", 500, 35, 200, 40);
    lbSub2_2 = label(widgetUnconnect, "lbSub2_2", 500, 110, 210, 40);
    lbSub2_3 = label(widgetUnconnect, "lbSub2_3", 500, 160, 200, 76);
    lbSub2_4 = label(widgetUnconnect, "lbSub2_4", 500, 205, 200, 65);
    for (QLabel* l : {lbSub1_2, lbSub2_2, lbSub2_3, lbSub2_4}) l->setWordWrap(true);
    // In the free room left of the connection steps, under the picture: why no headset can come.
    lbListenPortBusy = label(widgetUnconnect, "lbListenPortBusy", 60, 70, 380, 90);
    lbListenPortBusy->setWordWrap(true);
    lbListenPortBusy->setAlignment(Qt::AlignCenter);
    lbListenPortBusy->setStyleSheet(QStringLiteral("color: rgb(255, 138, 138);"));
    lbListenPortBusy->hide();

    widgetConnected = placed<QWidget>(this, "widgetConnected", 224, 177, 340, 320);
    widgetConnectStatus = placed<QWidget>(widgetConnected, "widgetConnectStatus", 0, 0, 340, 140);
    widgetConnectStatus->setStyleSheet(QStringLiteral("background-color: rgb(255, 194, 231);"));
    lbConnectStatus = label(widgetConnectStatus, "lbConnectStatus", 20, 10, 300, 24);
    btnLController = placed<lumPushButton>(widgetConnectStatus, "btnLController", 55, 51, 20, 52);
    btnHMD = placed<lumPushButton>(widgetConnectStatus, "btnHMD", 135, 46, 69, 59);
    btnRController = placed<lumPushButton>(widgetConnectStatus, "btnRController", 265, 51, 20, 52);
    btnLControllerBattery = placed<lumPushButton>(widgetConnectStatus, "btnLControllerBattery", 53, 110, 24, 15);
    btnHMDBattery = placed<lumPushButton>(widgetConnectStatus, "btnHMDBattery", 158, 110, 24, 15);
    btnRControllerBattery = placed<lumPushButton>(widgetConnectStatus, "btnRControllerBattery", 263, 110, 24, 15);

    widgetSetting = placed<QWidget>(widgetConnected, "widgetSetting", 20, 150, 300, 140);
    lbSetting = label(widgetSetting, "lbSetting", 20, 10, 220, 26);
    // Each entry holds the addresses of the members to fill, so one loop can build three equal
    // rows and still leave every label and button in its own member.
    const struct {
        const char* row;
        int y;
        QLabel** title;
        const char* titleName;
        QLabel** value;
        const char* valueName;
        lumPushButton** button;
        const char* buttonName;
    } rows[] = {
        {"widget_4", 40, &lbDisplayTitle, "lbDisplayTitle", &lbDisplay, "lbDisplay", &btnDisplayMode, "btnDisplayMode"},
        {"widget_5", 70, &lbControllerModeTitle, "lbControllerModeTitle", &lbControllerMode, "lbControllerMode",
         &btnControllerMode, "btnControllerMode"},
        {"widget_6", 100, &lbMicStatusTitle, "lbMicStatusTitle", &lbMicStatus, "lbMicStatus", &btnMic, "btnMic"},
    };
    for (const auto& r : rows) {
        QWidget* row = placed<QWidget>(widgetSetting, r.row, 35, r.y, 260, 30);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        *r.title = named<QLabel>(row, r.titleName);
        *r.value = named<QLabel>(row, r.valueName);
        *r.button = named<lumPushButton>(row, r.buttonName);
        (*r.button)->setFixedSize(20, 20);
        layout->addWidget(*r.title);
        layout->addWidget(*r.value);
        layout->addWidget(*r.button);
        layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
    btnSettingImage = placed<lumPushButton>(widgetConnected, "btnSettingImage", 6, 158, 30, 30);
    widgetConnected->hide();
    buildHiddenBlocks();
}

// The status, microphone and help blocks lie below what the guide stack shows; the page
// keeps them up to date all the same.
void EquipmentWidget::buildHiddenBlocks() {
    // They lie in a frame of their own that is never shown: showing or hiding one of them
    // (as the headset comes and goes) never puts it over or under the visible page.
    auto* offPage = placed<QWidget>(this, "offPage", 0, 0, kWidth, kHeight);
    // Hiding the frame is enough for all its children. A later show() on one of them only clears
    // that child's own hidden mark, so isVisible() stays false for the widgets in this frame.
    offPage->hide();
    EuipPC = placed<lumPushButton>(offPage, "EuipPC", 50, 610, 160, 160);
    EquipHMD = placed<lumPushButton>(offPage, "EquipHMD", 280, 620, 270, 160);
    btnPCStatusIcon = placed<lumPushButton>(offPage, "btnPCStatusIcon", 28, 550, 18, 18);
    lbPCStatus = label(offPage, "lbPCStatus", 55, 546, 160, 26);
    lbPCName = label(offPage, "lbPCName", 55, 576, 180, 54);
    lbPCName->setWordWrap(true);
    // The host name is the PC's own, but still shown as text, never as markup.
    lbPCName->setTextFormat(Qt::PlainText);
    btnHMDStatusIcon = placed<QPushButton>(offPage, "btnHMDStatusIcon", 290, 550, 18, 18);
    lbHMDStatus = label(offPage, "lbHMDStatus", 317, 546, 270, 26);
    lbHMDHint = label(offPage, "lbHMDHint", 317, 576, 350, 210);
    lbHMDHint->setWordWrap(true);
    // With external opening off, a click on a link in this hint raises linkActivated, which the
    // constructor ties to PopUSBHintWidget(); switched on, it would go to the browser instead.
    lbHMDHint->setOpenExternalLinks(false);
    // Lies on the same spot as lbHMDHint: showConnected() and showDisconnected() show one and hide
    // the other, and have to keep doing so in pairs.
    lbHMDSN = label(offPage, "lbHMDSN", 317, 576, 350, 26);
    // The headset names itself: its text must never be taken as markup or a link.
    lbHMDSN->setTextFormat(Qt::PlainText);
    btnControllerStatus = placed<QPushButton>(offPage, "btnControllerStatus", 290, 620, 18, 18);
    widget = placed<QWidget>(offPage, "widget", 317, 616, 320, 26);
    auto* horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    lbController = named<QLabel>(widget, "lbController");
    lbControllerHelp = named<QLabel>(widget, "lbControllerHelp");
    lbControllerHelp->setOpenExternalLinks(true);
    horizontalLayout->addWidget(lbController);
    horizontalLayout->addWidget(lbControllerHelp);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    lbLeftBattery = label(offPage, "lbLeftBattery", 317, 646, 320, 26);
    lbRightBattery = label(offPage, "lbRightBattery", 317, 672, 320, 26);
    wgtMic = placed<QWidget>(offPage, "wgtMic", 25, 644, 180, 60);
    lbMic = label(wgtMic, "lbMic", 10, 17, 90, 26);
    wgtSwitch = placed<SwitchButton>(wgtMic, "wgtSwitch", 119, 19, 42, 22);
    lbMicHint = label(offPage, "lbMicHint", 35, 704, 160, 60);
    lbStreamingHelp = label(offPage, "lbStreamingHelp", 600, 740, 130, 26);
    lbStreamingHelp->setOpenExternalLinks(true);
    widgetHelp = placed<QWidget>(offPage, "widgetHelp", 590, 560, 200, 190);
    widgetHelp->setStyleSheet(QStringLiteral("background-color: rgb(240, 255, 161);"));
    lbHelp = label(widgetHelp, "lbHelp", 20, 10, 180, 26);
    btnHelpImage = placed<lumPushButton>(widgetHelp, "btnHelpImage", -20, 20, 30, 30);
    QWidget* widget_3 = placed<QWidget>(widgetHelp, "widget_3", 20, 44, 180, 146);
    auto* verticalLayout = new QVBoxLayout(widget_3);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(2);
    verticalLayout->setContentsMargins(0, 0, 0, 5);
    QLabel** helps[] = {&lbHelp_1, &lbHelp_2, &lbHelp_3, &lbHelp_4};
    const char* names[] = {"lbHelp_1", "lbHelp_2", "lbHelp_3", "lbHelp_4"};
    for (int i = 0; i < 4; ++i) {
        *helps[i] = named<QLabel>(widget_3, names[i]);
        (*helps[i])->setWordWrap(true);
        (*helps[i])->setFixedWidth(170);
        verticalLayout->addWidget(*helps[i]);
    }
}

void EquipmentWidget::initStyle() {
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
}

void EquipmentWidget::initLanguageLayout() {
    widgetConnected->hide();
}

// Replaces the placeholder texts with translated ones. Some are general and hold only until the
// settings, mode or device state are applied, so running this again calls for
// UpdateSettingSummary() and UpdateConnectModeView() afterwards.
void EquipmentWidget::translateTexts() {
    const QString host = shortHostName(QHostInfo::localHostName());
    // Read from the settings, because the constructor calls this before it fills hmdType.
    const bool typeTwo = SettingManager::instance()->getHmdType() == kTypeTwo;
    lbEquiTitle->setText(tr("EquiTitle"));
    lbSub1_1->setText(tr("lbSub1_1"));
    lbSub1_1->setVisible(true);
    lbSub1_1->raise();
    lbSub1_1->setText(typeTwo ? tr("lbsub1_1_mk2") : tr("lbsub1_1_mk3"));
    lbSub1_2->setText(tr("lbSub1_2"));
    lbSub2_2->setText(tr("lbSub2_2"));
    lbSub2_3->setText(tr("lbSub2_3"));
    lbSub2_4->setText(tr("lbSub2_4%1").arg(host));
    btnEquiPrev->setText(tr("EquiPre"));
    lbConnectStatus->setText(tr("connect status"));
    lbConnectStatus->setText(typeTwo ? tr("connect status mk2") : tr("connect status mk3"));
    lbLP->setText(tr("lp"));
    lbRP->setText(tr("rp"));
    lbSetting->setText(tr("setting"));
    lbDisplayTitle->setText(tr("display mode title"));
    lbDisplay->setText(tr("display mode"));
    lbControllerModeTitle->setText(tr("controller mode title"));
    lbControllerMode->setText(tr("controller mode"));
    lbMicStatusTitle->setText(tr("mic status title"));
    lbMicStatus->setText(tr("mic status"));
    lbHelp->setText(tr("help"));
    const QString feedback = feedbackFormAddress();
    lbHelp_1->setText(tr("<a href=%1>blackScreen<\a>").arg(feedback));
    lbHelp_2->setText(tr("<a href=%1>start game error<\a>").arg(feedback));
    lbHelp_3->setText(tr("<a href=%1>controller error<\a>").arg(feedback));
    lbHelp_4->setText(tr("<a href=%1>streaming error<\a>").arg(feedback));
    lbPCStatus->setText(tr("PC is ready"));
    lbHMDStatus->setText(tr("Device not connected"));
    lbHMDHint->setText(tr("Open Lumo VR Beamdesk HMD Client Connect to 5G wireless network Connect to the computer"));
    lbStreamingHelp->setText(tr("<a href=%1>StreamingHelp<\a>").arg(feedback));
    lbController->setText(tr("Controller"));
    lbMic->setText(tr("Mic"));
    lbMicHint->setText(tr("Mic Hint"));
    lbControllerHelp->setText(
        tr("<a href=%1>controller help<\a>").arg(controllerFaqAddress(SettingManager::instance()->getLanguage())));
}

void EquipmentWidget::initDeviceState() {
    lbPCName->setText(QHostInfo::localHostName());
    wgtSwitch->setChecked(SettingManager::instance()->getMicWork() == 1);
    createClientManager();
}

void EquipmentWidget::createClientManager() {
    clientManager = new ClientManager(this);
    connect(clientManager, &ClientManager::StartSteamVRStreamer, this, &EquipmentWidget::StartSteamVR);
    connect(clientManager, &ClientManager::StartBindWidthTest, this, &EquipmentWidget::StartBandwidthTool);
    connect(clientManager, &ClientManager::listenStateChanged, this, &EquipmentWidget::showListenState);
    // A listenStateChanged emitted while the manager is being constructed would find no slot
    // connected yet, so the state is asked for once here. Without this a port that is busy from
    // the start could go unmentioned until the next change.
    if (!clientManager->isListening()) showListenState(false, clientManager->listenPort());
}

// While another program holds the listen port no headset can connect: the hint under "device
// not connected" says why instead of how to connect.
void EquipmentWidget::showListenState(bool listening, int port) {
    lbListenPortBusy->setText(listening ? QString()
                                        : tr("Port %1 (UDP) is in use by another program, so no headset can "
                                             "connect. Close that program: Beamdesk connects as soon as the port "
                                             "is free.")
                                              .arg(port));
    lbListenPortBusy->setVisible(!listening);
}

// Works on the stored settings alone, with or without a headset. Only exact widths have a name of
// their own: 1920 is standard, 2560 is high, and anything else, such as 2000, reads as low. The
// cap makes a larger width count as high too: 2880 becomes 2560.
void EquipmentWidget::UpdateSettingSummary() {
    const SettingManager& settings = *SettingManager::instance();
    const int width = std::min(settings.getEyeWidth(), kMaxEyeWidth);
    if (width == 1920)
        lbDisplay->setText(tr("display mode standard Display"));
    else if (width == 2560)
        lbDisplay->setText(tr("display mode high Display"));
    else
        lbDisplay->setText(tr("display mode low Display"));
    const int controller = settings.getControllerType();
    if (controller == 0)
        lbControllerMode->setText(tr("controller mode standard"));
    else if (controller == 1)
        lbControllerMode->setText(tr("controller mode Joystick Mode"));
    else
        lbControllerMode->setText(tr("controller mode TouchPad Mode"));
    lbMicStatus->setText(settings.getMicWork() == 1 ? tr("mic status open") : tr("mic status close"));
}

// Reads mode and type again, as they may have been changed elsewhere since the last call. It picks
// the unconnected picture even while a headset is there; the next timer tick puts the connected
// one back.
void EquipmentWidget::UpdateConnectModeView() {
    connectMode = SettingManager::instance()->getMode();
    const bool typeTwo = SettingManager::instance()->getHmdType() == kTypeTwo;
    const bool wireless = connectMode == kWireless;
    setNamedPicture(widgetImage, modePicture(typeTwo ? kTypeTwo : 3, wireless, false));
    lbSub1_1->setText(typeTwo ? tr("lbsub1_1_mk2") : tr("lbsub1_1_mk3"));
    lbConnectStatus->setText(typeTwo ? tr("connect status mk2") : tr("connect status mk3"));
    if (wireless) {
        lbEquiTitle->setText(tr("wireless Title"));
        lbEquiSubTitle->setText(tr("wireless subTitle"));
        // Wireless mode shows the host name in a step of its own, lbSub2_4, whose text
        // translateTexts() has set. Tethered mode hides that step and works the name into lbSub2_3
        // instead, so each branch has to undo what the other changed.
        lbSub2_4->show();
        lbSub2_3->setText(tr("lbSub2_3"));
    } else {
        lbEquiTitle->setText(tr("tethered Title"));
        lbEquiSubTitle->setText(tr("tethered subTitle"));
        lbSub2_4->hide();
        lbSub2_3->setText(tr("lbSub2_3_tethered%1").arg(shortHostName(QHostInfo::localHostName())));
    }
}

// The map is sorted by key, so with several clients the one with the smallest key is shown, not
// the latest to arrive. An empty map means disconnected, and the blank ClientInfo passed then is
// not looked at.
void EquipmentWidget::TimerUpdate() {
    std::map<QString, ClientInfo> clients;
    clientManager->GetClientMap(clients);
    if (clients.empty())
        UpdateDeviceView(false, ClientInfo());
    else
        UpdateDeviceView(true, clients.begin()->second);
}

// Keeps the member, the stored type and the stored name in step; changing one without the others
// would mix the pictures and texts of two headsets. Type 2 stores arda2, any other value arda3.
void EquipmentWidget::storeHmdType(int type) {
    hmdType = type;
    SettingManager::instance()->setHmdType(type);
    SettingManager::instance()->setHmd(type == kTypeTwo ? QStringLiteral("arda2") : QStringLiteral("arda3"));
    lbSub1_1->setText(type == kTypeTwo ? tr("lbsub1_1_mk2") : tr("lbsub1_1_mk3"));
}

void EquipmentWidget::UpdateDeviceView(bool valid, const ClientInfo& info) {
    if (valid)
        showConnected(info);
    else
        showDisconnected();
}

// Runs on every tick while a headset is connected, so each step must give the same result when
// repeated and set both sides of a choice; a case left out would linger from the state shown
// before.
void EquipmentWidget::showConnected(const ClientInfo& info) {
    // Must come first, since the pictures, battery levels and texts below depend on hmdType. The
    // comparison keeps the settings from being written on every tick.
    if (info.hmdType != hmdType) storeHmdType(info.hmdType);
    connectMode = SettingManager::instance()->getMode();
    const bool typeTwo = hmdType == kTypeTwo;
    setNamedPicture(btnHMD, typeTwo ? QStringLiteral("HMD2.png") : QStringLiteral("HMD_mk3.png"));
    setNamedPicture(widgetImage, modePicture(hmdType, connectMode == kWireless, true));
    lbConnectStatus->setText(typeTwo ? tr("connect status mk2") : tr("connect status mk3"));
    widgetUnconnect->hide();
    widgetConnected->show();
    setPicture(btnLController, QStringLiteral("controller_left_unc_mk3.png"));
    setPicture(btnRController, QStringLiteral("controller_right_unc_mk3.png"));
    UpdateBatteryIcons(info);
    btnLControllerBattery->setVisible(info.leftConnected);
    btnRControllerBattery->setVisible(info.rightConnected);
    if (typeTwo) {
        setPicture(btnLController, info.leftConnected ? QStringLiteral("controller_left1.png")
                                                      : QStringLiteral("controller_left2.png"));
        setPicture(btnRController, info.rightConnected ? QStringLiteral("controller_right1.png")
                                                       : QStringLiteral("controller_right2.png"));
    } else {
        setPicture(btnLController, info.leftConnected ? QStringLiteral("controller_left_con_mk3.png")
                                                      : QStringLiteral("controller_left_unc_mk3.png"));
        setPicture(btnRController, info.rightConnected ? QStringLiteral("controller_right_con_mk3.png")
                                                       : QStringLiteral("controller_right_unc_mk3.png"));
    }
    setPicture(EquipHMD, QStringLiteral("VR_2.png"));
    lbHMDHint->adjustSize();
    lbHMDHint->setWordWrap(true);
    lbHMDHint->setAlignment(Qt::AlignTop);
    lbHMDSN->show();
    btnControllerStatus->show();
    lbController->show();
    lbHMDHint->hide();
    // arg() fills only the translated part, before the name is joined on, so a %1 inside the
    // headset's name is shown as it stands. With a battery at 80 the untranslated text ends in
    // battery80%.
    lbHMDSN->setText(info.name + tr(" - battery%1%").arg(info.hmdBattery));
    setPicture(btnHMDStatusIcon, QStringLiteral("ic_connected.png"));
    lbHMDStatus->setStyleSheet(QLatin1String(kGreen));
    lbHMDStatus->setText(SettingManager::instance()->getEquipmentType() == QLatin1String("Basic")
                             ? tr("Lumo Arda 2")
                             : tr("Lumo Arda 2 Eye"));
    lbLeftBattery->setVisible(info.leftConnected);
    // Renewed only while the controller is connected; otherwise the old level stays in the label,
    // which is hidden then.
    if (info.leftConnected) lbLeftBattery->setText(tr("leftController - battery%1%").arg(info.leftBattery));
    lbRightBattery->setVisible(info.rightConnected);
    if (info.rightConnected) lbRightBattery->setText(tr("rightController - battery%1%").arg(info.rightBattery));
    const bool anyController = info.leftConnected || info.rightConnected;
    setPicture(btnControllerStatus,
               anyController ? QStringLiteral("ic_connected.png") : QStringLiteral("ic_unconnected.png"));
    lbController->setText(anyController ? tr("controller connected") : tr("controller unconnected"));
    lbController->setStyleSheet(QLatin1String(anyController ? kGreen : kRed));
    lbControllerHelp->setVisible(anyController);
}

// Runs on every tick without a headset. hmdType keeps the last known type, so the pictures stay
// those of the headset seen last, or of the stored type after a program start.
void EquipmentWidget::showDisconnected() {
    connectMode = SettingManager::instance()->getMode();
    setNamedPicture(widgetImage, modePicture(hmdType, connectMode == kWireless, false));
    widgetUnconnect->show();
    widgetConnected->hide();
    const bool typeTwo = hmdType == kTypeTwo;
    setPicture(btnLController,
               typeTwo ? QStringLiteral("controller_left2.png") : QStringLiteral("controller_left_unc_mk3.png"));
    setPicture(btnRController,
               typeTwo ? QStringLiteral("controller_right2.png") : QStringLiteral("controller_right_unc_mk3.png"));
    setPicture(EquipHMD, QStringLiteral("VR_1.png"));
    lbHMDHint->adjustSize();
    lbHMDHint->setWordWrap(true);
    lbHMDHint->setAlignment(Qt::AlignTop);
    // The list mixes QLabel and QPushButton pointers, from which no common element type can be
    // deduced, so it is spelled out.
    for (QWidget* w : std::initializer_list<QWidget*>{lbHMDSN, btnControllerStatus, lbController, lbControllerHelp,
                                                      lbLeftBattery, lbRightBattery})
        w->hide();
    lbHMDHint->show();
    setPicture(btnHMDStatusIcon, QStringLiteral("ic_unconnected.png"));
    lbHMDStatus->setStyleSheet(QLatin1String(kRed));
    lbHMDStatus->setText(tr("device not connected"));
}

// The headset's value is taken as a percentage. A controller's value is one too with type two, but
// with other types a ready level from 1 to 5: 3 means battery3.png there, and battery1.png with
// type two. A level outside 1 to 5 leaves the former picture in place. hmdType must already match
// info.
void EquipmentWidget::UpdateBatteryIcons(const ClientInfo& info) {
    setPicture(btnHMDBattery, batteryPictureForPercent(info.hmdBattery));
    const std::pair<QPushButton*, int> controllers[] = {{btnLControllerBattery, info.leftBattery},
                                                        {btnRControllerBattery, info.rightBattery}};
    for (const auto& [button, value] : controllers) {
        if (hmdType == kTypeTwo)
            setPicture(button, batteryPictureForPercent(value));
        else if (value >= 1 && value <= 5)
            setPicture(button, QStringLiteral("battery%1.png").arg(value));
    }
}

// Indices of other pages are ignored. For its own, the page renews the mode view and marks the
// first start as over, so that mark lasts until this page has been reached once.
void EquipmentWidget::WidgetActive(int index) {
    if (index != kPageIndex) return;
    UpdateConnectModeView();
    SettingManager::instance()->setFirstStart(false);
}

// The function called first is spelled with a small s and is a different one, so this is no
// recursion. The bitrate message goes out only after that call has returned.
void EquipmentWidget::StartSteamVR() {
    startSteamVR();
    clientManager->SendBitrate(0);
}

// Flag 1 starts a test and 0 stops it; other values do neither. The tool is made at the first
// request and kept for later runs until the destructor deletes it. A start request is dropped
// while a test runs or when no client is left.
void EquipmentWidget::StartBandwidthTool(int flag) {
    if (!bandwidthTool) bandwidthTool = new lumBandwidthTool();
    if (flag == 0) {
        bandwidthTool->stop();
        return;
    }
    // The tool's own mark covers the gap between start() and the worker's start callback,
    // in which start() would otherwise block this thread until the running test ends.
    if (flag != 1 || bandwidthRunning.load() || bandwidthTool->isRunning()) return;
    std::map<QString, ClientInfo> clients;
    clientManager->GetClientMap(clients);
    if (clients.empty()) return;
    const QString address = clients.rbegin()->second.address;
    IperfCB callbacks;
    callbacks.OnStart = [this] { IperfCB_OnStart(); };
    callbacks.OnConnect = [this] { IperfCB_OnConnect(); };
    callbacks.OnReport = [this](const QString& text) { IperfCB_OnReport(text); };
    callbacks.OnFinish = [this] { IperfCB_OnFinish(); };
    callbacks.OnError = [this](const QString& message, int code) { IperfCB_OnError(message, code); };
    bandwidthTool->setCallbacks(callbacks);
    // In iperf terms -c makes this PC the client and the headset the server, and -N turns off the
    // gathering of small packets. The timeout limits the connecting, not the test itself.
    bandwidthTool->setArguments(QStringLiteral("-c ") + address + QStringLiteral(" -N --connect-timeout ") +
                                QLatin1String(kConnectTimeoutMs));
    // Both marks are set before start(), since the worker may call back at once. Set afterwards,
    // they could undo what the callbacks wrote: an early error would clear bandwidthRunning, and
    // setting it again would shut out every later test.
    bandwidthStartSeen = false;
    bandwidthRunning = true;
    bandwidthTool->start();
}

// Like the other callbacks this comes from the tool's worker, so it only sets marks and logs;
// widgets belong to the GUI thread alone. The first mark tells IperfCB_OnError() to leave the
// running mark to the finish callback.
void EquipmentWidget::IperfCB_OnStart() {
    bandwidthStartSeen = true;
    bandwidthRunning = true;
    qDebug() << "IperfCB_OnStart";
}

void EquipmentWidget::IperfCB_OnConnect() {
    qDebug() << "IperfCB_OnConnect";
}

void EquipmentWidget::IperfCB_OnReport(const QString&) {
    // The tool logs each interval once; the text holds every interval so far.
}

// Opens the way for the next test, as StartBandwidthTool() turns start requests away while this
// mark is set.
void EquipmentWidget::IperfCB_OnFinish() {
    bandwidthRunning = false;
    qDebug() << "IperfCB_OnFinish";
}

void EquipmentWidget::IperfCB_OnError(const QString& message, int code) {
    qDebug() << "IperfCB_OnError" << message << code;
    // A run that failed before its start callback gets no finish callback either; the
    // mark set when it was started must not keep every later request out.
    if (!bandwidthStartSeen.load()) bandwidthRunning = false;
}

void EquipmentWidget::sltMicSwitchChange(bool flag) {
    SettingManager::instance()->setMicWork(flag ? 1 : 0);
}

void EquipmentWidget::UpdateMicSwitchStatus(bool flag) {
    // Holds back checkedChanged until the end of the method. Otherwise sltMicSwitchChange() would
    // take this update for a click by the user and write the setting again.
    const QSignalBlocker quiet(wgtSwitch);
    wgtSwitch->setChecked(flag);
}

// The link's address is not needed, as every link in the hint leads here. The window is made at
// the first click and reused for later ones.
void EquipmentWidget::PopUSBHintWidget(QString) {
    if (!usbHintWidget) usbHintWidget = new USBHintWidget(this);
    usbHintWidget->showCentered();
}

// This slot and the two below emit the same signal without saying which row was clicked, so a
// receiver cannot tell them apart.
void EquipmentWidget::on_btnDisplayMode_clicked() {
    emit requestSetting();
}

void EquipmentWidget::on_btnControllerMode_clicked() {
    emit requestSetting();
}

void EquipmentWidget::on_btnMic_clicked() {
    emit requestSetting();
}

// Has to be called after the settings were changed elsewhere, since the timer ticks leave the
// three value labels alone.
void EquipmentWidget::UpdateCurPageSettingInfo() {
    UpdateSettingSummary();
}
