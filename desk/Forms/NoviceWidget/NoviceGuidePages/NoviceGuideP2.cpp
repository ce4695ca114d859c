/*
 * Checks that SteamVR is installed, then registers the driver with it, and lets the user go on
 * only when both have worked. WidgetActive or the recheck button starts the first step; each step
 * shows an animation, waits on a timer and does its work in the timer's slot, and the SteamVR slot
 * starts the driver step on success. The results are kept in steamVRInstalled and
 * driverRegistered, from which updateNextControls decides whether the next button and the white
 * list choice show. The next button then tries the firewall rules and emits Next, directly or
 * after a prompt.
 */
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP2.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

#include "CommonClasses/FormParts.h"
#include "CommonClasses/PromptWidget.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NextButtonLook.h"
#include "services/DriverManager.h"
#include "services/SettingManager.h"

namespace {

using formparts::placed;

// A status line is white while its step is running and grey once the step has a result, good or
// bad.
const char* const kWhiteStatus = "font: 13px \"Microsoft YaHei UI\";color: rgb(255,255,255);";
const char* const kGreyStatus = "font: 13px \"Microsoft YaHei UI\";color: rgb(200,206,218);";
const char* const kGoodMark = "border-image: url(:/VeltServer/resources/ic_connected.png);";
const char* const kBadMark = "border-image: url(:/VeltServer/resources/ic_unconnected.png);";
const char* const kDetecting = ":/VeltServer/resources/ic_detecting.gif";

}  // namespace

NoviceGuideP2::NoviceGuideP2(QWidget* parent) : lumBaseWidget(parent) {
    buildForm();
    for (QWidget* panel : {widgetSteamVRError, widgetDriverError, widgetWhitelist}) panel->setStyleSheet(QString());
    initStyle();
    translateTexts();

    // Each step has its own movie, so stopping one animation leaves the other alone. Both are
    // children of the page and are deleted with it.
    driverAnimation = new QMovie(QString::fromLatin1(kDetecting), QByteArray(), this);
    steamVRAnimation = new QMovie(QString::fromLatin1(kDetecting), QByteArray(), this);
    // The slots stop their timer first, so each start leads to one check.
    connect(&driverTimer, &QTimer::timeout, this, &NoviceGuideP2::DriverStatusUpdate);
    connect(&steamVRTimer, &QTimer::timeout, this, &NoviceGuideP2::SteamVRStatusUpdate);

    for (QWidget* w : {static_cast<QWidget*>(lbDriverDetectGif), static_cast<QWidget*>(lbSteamVRDetectGif),
                       widgetSteamVRError, widgetDriverError, widgetWhitelist})
        w->hide();
    // The text and arrow lie over the button. Letting the mouse through them makes a click on the
    // text reach the button, and keeps the button from getting a Leave when the pointer moves onto
    // them.
    lbNextImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbArrowImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyNextButtonLook(btnP2Next, lbNextImage, lbArrowImage, NextButtonLook::Normal);
    btnP2Next->installEventFilter(this);
    btnP2Next->hide();
    btnWhitelist->setStyleSheet(
        QStringLiteral("QPushButton#btnWhitelist{border-image: url(:/VeltServer/resources/select_box_1.png);}"));
    lbWhiteListHint->hide();
    // Must agree with the picture set just above, select_box_1.png, which stands for the ticked
    // state; the hint is hidden for the same reason.
    whitelistChecked = true;
    const bool typeTwo = SettingManager::instance()->getHmdType() == 2;
    widgetImage->setStyleSheet(QStringLiteral("QPushButton#widgetImage{border-image: url(:/VeltServer/resources/%1);}")
                                   .arg(typeTwo ? QStringLiteral("image.png") : QStringLiteral("image_mk3.png")));
}

// Creation order is stacking order here: each animation label comes after its check icon, and the
// next button's text and arrow after the button, so they are drawn on top. An animation label is
// 18 pixels wide at x 63 over a 16 pixel icon at x 64, which covers it with one pixel to spare on
// each side.
void NoviceGuideP2::buildForm() {
    setObjectName(QStringLiteral("NoviceGuideP2"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Form"));

    lbGuideP2Title = formparts::pageTitle(this, "lbGuideP2Title");
    lbGuideP2Title->setText(QString::fromUtf8("SteamVR及配置文件检测"));
    widgetImage = placed<QPushButton>(this, "widgetImage", 10, 77, 760, 180);
    btnHint = placed<QPushButton>(this, "btnHint", 44, 227, 274, 34);
    lbComputer = placed<QLabel>(this, "lbComputer", 54, 232, 600, 24);
    SteamVRCheckIcon = placed<QPushButton>(this, "SteamVRCheckIcon", 64, 274, 16, 16);
    lbSteamVRDetectGif = placed<QLabel>(this, "lbSteamVRDetectGif", 63, 273, 18, 18);
    lbCheckSteamVR = placed<QLabel>(this, "lbCheckSteamVR", 89, 272, 565, 20);
    DriverCheckIcon = placed<QPushButton>(this, "DriverCheckIcon", 64, 304, 16, 16);
    lbDriverDetectGif = placed<QLabel>(this, "lbDriverDetectGif", 63, 303, 18, 18);
    lbCheckDriver = placed<QLabel>(this, "lbCheckDriver", 89, 302, 565, 20);

    // This panel starts at y 303, over the driver row at y 302, so the driver row has to be hidden
    // whenever the panel is shown.
    widgetSteamVRError = placed<QWidget>(this, "widgetSteamVRError", 89, 303, 565, 160);
    lbSteamVRError1 = placed<QLabel>(widgetSteamVRError, "lbSteamVRError1", 0, 1, 565, 20);
    lbSteamVRError2 = placed<QLabel>(widgetSteamVRError, "lbSteamVRError2", 0, 27, 565, 60);
    lbSteamVRError2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbSteamVRError2->setWordWrap(true);
    // Wide enough for the longest wording beside the picture's icon (the skin's left padding).
    btnCheckSteamVR = placed<QPushButton>(widgetSteamVRError, "btnCheckSteamVR", 0, 99, 150, 40);

    widgetDriverError = placed<QWidget>(this, "widgetDriverError", 89, 330, 565, 160);
    lbDriverError1 = placed<QLabel>(widgetDriverError, "lbDriverError1", 0, 0, 565, 20);
    lbDriverError1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbDriverError2 = placed<QLabel>(widgetDriverError, "lbDriverError2", 0, 24, 565, 40);
    lbDriverError2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbDriverError2->setWordWrap(true);
    btnCheckDrvier = placed<QPushButton>(widgetDriverError, "btnCheckDrvier", 0, 68, 150, 40);

    // Lies over the area of widgetDriverError (y 330 to 490). The two do not clash because this
    // one needs a registered driver and the other is shown when registration failed.
    widgetWhitelist = placed<QWidget>(this, "widgetWhitelist", 64, 357, 600, 70);
    btnWhitelist = placed<QPushButton>(widgetWhitelist, "btnWhitelist", 0, 3, 16, 16);
    lbWhiteList = placed<QLabel>(widgetWhitelist, "lbWhiteList", 25, 0, 565, 20);
    lbWhiteListHint = placed<QLabel>(widgetWhitelist, "lbWhiteListHint", 25, 25, 565, 40);
    lbWhiteListHint->setWordWrap(true);

    btnP2Next = placed<QPushButton>(this, "btnP2Next", 634, 467, 120, 40);
    lbNextImage = placed<QLabel>(this, "lbNextImage", 652, 475, 60, 24);
    lbArrowImage = placed<QLabel>(this, "lbArrowImage", 720, 480, 16, 16);

    // Connects the on_..._clicked slots by object name and also finds buttons inside the panels.
    // It must come after all widgets are made, and the spelling btnCheckDrvier has to stay the
    // same in the object name and the slot.
    QMetaObject::connectSlotsByName(this);
}

void NoviceGuideP2::initStyle() {
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
}

void NoviceGuideP2::translateTexts() {
    lbGuideP2Title->setText(tr("Install SteamVR"));
    lbCheckSteamVR->setText(tr("Checking SteamVR"));
    btnCheckSteamVR->setText(tr("Recheck"));
    lbCheckDriver->setText(tr("Waiting to install configuration files"));
    btnCheckDrvier->setText(tr("Reinstall"));
    lbNextImage->setText(tr("Next"));
    lbWhiteList->setText(tr("add white list"));
    lbWhiteListHint->setText(tr("white list warning"));
    lbComputer->setText(tr("Confirm SteamVR installed"));
}

// Each arrival at this page runs the checks again, so a SteamVR installed in the meantime is
// noticed. Other indexes are ignored.
void NoviceGuideP2::WidgetActive(int index) {
    if (index == kPageIndex) startSteamVRCheck();
}

void NoviceGuideP2::on_btnCheckSteamVR_clicked() {
    startSteamVRCheck();
}

// Hides what depends on the coming answer and shows the step as running; the check itself is made
// in SteamVRStatusUpdate after kCheckDelayMs. Starting a timer that is already running restarts
// it, so repeated calls still end in a single check.
void NoviceGuideP2::startSteamVRCheck() {
    for (QWidget* w :
         {static_cast<QWidget*>(DriverCheckIcon), static_cast<QWidget*>(lbCheckDriver), widgetDriverError,
          static_cast<QWidget*>(btnP2Next), static_cast<QWidget*>(lbNextImage), static_cast<QWidget*>(lbArrowImage)})
        w->hide();
    lbSteamVRDetectGif->setMovie(steamVRAnimation);
    lbSteamVRDetectGif->show();
    steamVRAnimation->start();
    steamVRTimer.start(kCheckDelayMs);
    lbCheckSteamVR->setText(tr("Checking SteamVR"));
    lbCheckSteamVR->setStyleSheet(QLatin1String(kWhiteStatus));
    widgetSteamVRError->hide();
}

// Ends the waiting state, then shows one of two layouts: the error panel in place of the driver
// row, or the driver row with the error panel hidden.
void NoviceGuideP2::SteamVRStatusUpdate() {
    lbSteamVRDetectGif->hide();
    steamVRAnimation->stop();
    steamVRTimer.stop();
    steamVRInstalled = ::isSteamVRInstalled();
    if (!steamVRInstalled) {
        DriverCheckIcon->hide();
        lbCheckDriver->hide();
        widgetDriverError->hide();
        SteamVRCheckIcon->setStyleSheet(QLatin1String(kBadMark));
        lbCheckSteamVR->setText(tr("SteamVR not installed"));
        lbCheckSteamVR->setStyleSheet(QLatin1String(kGreyStatus));
        lbSteamVRError1->setText(tr("not installed, go to website"));
        // Lets a link in the label's text open in the browser without a slot of its own.
        lbSteamVRError1->setOpenExternalLinks(true);
        lbSteamVRError2->setText(tr("if installed, check path and if SteamVR opened once."));
        widgetSteamVRError->show();
    } else {
        widgetSteamVRError->hide();
        DriverCheckIcon->show();
        lbCheckDriver->show();
        SteamVRCheckIcon->setStyleSheet(QLatin1String(kGoodMark));
        lbCheckSteamVR->setText(tr("SteamVR installed"));
        lbCheckSteamVR->setStyleSheet(QLatin1String(kGreyStatus));
    }
    updateNextControls();
    // The driver step runs only after SteamVR was found; otherwise its row stays hidden and the
    // user has to use the recheck button.
    if (steamVRInstalled) startDriverInstall();
}

void NoviceGuideP2::on_btnCheckDrvier_clicked() {
    startDriverInstall();
}

// Shows the driver step as running and leaves the work to DriverStatusUpdate after the delay. The
// reinstall button enters here directly, so a retry does not repeat the SteamVR check.
void NoviceGuideP2::startDriverInstall() {
    lbDriverDetectGif->setMovie(driverAnimation);
    lbDriverDetectGif->show();
    driverAnimation->start();
    driverTimer.start(kCheckDelayMs);
    lbCheckDriver->setText(tr("Installing configuration files"));
    lbCheckDriver->setStyleSheet(QLatin1String(kWhiteStatus));
    widgetDriverError->hide();
}

// Does the registration itself, then reads back the outcome. On failure the error panel with the
// reinstall button appears, and the user can retry as often as needed.
void NoviceGuideP2::DriverStatusUpdate() {
    lbDriverDetectGif->hide();
    driverAnimation->stop();
    driverTimer.stop();
    registerDriver();  // what counts is whether SteamVR lists the driver afterwards
    driverRegistered = ::isDriverRegistered();
    if (!driverRegistered) {
        widgetDriverError->show();
        DriverCheckIcon->setStyleSheet(QLatin1String(kBadMark));
        lbCheckDriver->setText(tr("config file install failed"));
        lbCheckDriver->setStyleSheet(QLatin1String(kGreyStatus));
        lbDriverError1->setText(tr("open steamvr manually."));
        lbDriverError2->setText(tr("still cannot open, QQ group"));
    } else {
        widgetDriverError->hide();
        DriverCheckIcon->setStyleSheet(QLatin1String(kGoodMark));
        lbCheckDriver->setText(tr("config file installed"));
        lbCheckDriver->setStyleSheet(QLatin1String(kGreyStatus));
        btnCheckDrvier->setStyleSheet(QStringLiteral(
            "QPushButton#btnCheckDrvier{border-image: url(:/VeltServer/resources/bt_retest_disable.png);font: "
            "16px;color: rgba(200, 206, 218, 82);}"));
    }
    updateNextControls();
}

// The one place that applies the rule for going on: both flags must be true. With SteamVR found
// but the driver not registered, all four widgets are hidden, the white list choice included.
void NoviceGuideP2::updateNextControls() {
    const bool ready = steamVRInstalled && driverRegistered;
    for (QWidget* w : {static_cast<QWidget*>(btnP2Next), static_cast<QWidget*>(lbNextImage),
                       static_cast<QWidget*>(lbArrowImage), widgetWhitelist})
        w->setVisible(ready);
}

// Flips the choice and keeps the picture and hint in step with it. The first click turns ticked
// into unticked, shows select_box_2.png and brings up the warning; the second reverses both. No
// firewall rule is touched until the next button is clicked.
void NoviceGuideP2::on_btnWhitelist_clicked() {
    whitelistChecked = !whitelistChecked;
    btnWhitelist->setStyleSheet(
        QStringLiteral("QPushButton#btnWhitelist{border-image: url(:/VeltServer/resources/%1);}")
            .arg(whitelistChecked ? QStringLiteral("select_box_1.png") : QStringLiteral("select_box_2.png")));
    lbWhiteListHint->setVisible(!whitelistChecked);
}

void NoviceGuideP2::on_btnP2Next_clicked() {
    // The order of the tests matters: an unticked box skips both firewall calls, and
    // addFirewallRules runs only when ensureFirewallRules returned false. Next is emitted here if
    // either succeeds.
    if (whitelistChecked && (ensureFirewallRules() || addFirewallRules())) {
        emit Next();
        return;
    }
    // The prompt is made once and reused. Its connection is made along with it, so closing the
    // prompt emits Next once however often it has been shown.
    if (!whitelistPrompt) {
        whitelistPrompt = new PromptWidget(this, 0);
        connect(whitelistPrompt, &PromptWidget::windowClosed, this, &NoviceGuideP2::JumpToNextPage);
    }
    whitelistPrompt->setConfirmText(tr("I know, next"));
    whitelistPrompt->setTitle(tr("Did not add whitelist."));
    whitelistPrompt->setHint(tr("Add yourself by manual url, or close firewall"));
    whitelistPrompt->showPrompt(false, 0, 0);
}

// Reached when the prompt closes, so the guide goes on even though the firewall rules were not
// added.
void NoviceGuideP2::JumpToNextPage() {
    emit Next();
}

// Only changes the look and hands the event on to the base class. Returning true for a press here
// would keep it from the button, and on_btnP2Next_clicked would not be called.
bool NoviceGuideP2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btnP2Next) {
        if (event->type() == QEvent::Enter)
            applyNextButtonLook(btnP2Next, lbNextImage, lbArrowImage, NextButtonLook::Hover);
        else if (event->type() == QEvent::MouseButtonPress)
            applyNextButtonLook(btnP2Next, lbNextImage, lbArrowImage, NextButtonLook::Pressed);
        else if (event->type() == QEvent::Leave)
            applyNextButtonLook(btnP2Next, lbNextImage, lbArrowImage, NextButtonLook::Normal);
    }
    return lumBaseWidget::eventFilter(watched, event);
}
