/*
 * Builds the settings page, fills its controls from SettingManager and writes them back only when
 * the user confirms. Each showing reloads the stored values and clears the change flags, so
 * choices abandoned earlier disappear. The user's edits set those flags, which enable Confirm and
 * decide which restart message appears. Saving counts as failed when SettingManager's failed write
 * count changes during it, and the page then stays open. An update check runs alongside without
 * blocking, with at most one held in runningCheck at a time.
 */
#include "Forms/SettingWidget/SettingWidget.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include "CommonClasses/FormParts.h"
#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/SwitchButton.h"
#include "CommonClasses/lumNetworkTool.h"
#include "CommonClasses/lumPushButton.h"
#include "CommonClasses/lumWebPages.h"
#include "Forms/Common/LinkLabel.h"
#include "Forms/Common/ScrollWheelGuard.h"
#include "services/SettingManager.h"

namespace {

using formparts::placed;

QLabel* label(QWidget* parent, const char* name, int x, int y, int w, int h) {
    QLabel* l = placed<QLabel>(parent, name, x, y, w, h);
    l->setText(QStringLiteral("TextLabel"));
    return l;
}

// Checkable buttons hold a choice; the version, Cancel and Confirm buttons are created without
// that state.
lumPushButton* button(QWidget* parent, const char* name, int x, int y, int w, int h, bool checkable) {
    lumPushButton* b = placed<lumPushButton>(parent, name, x, y, w, h);
    b->setText(QStringLiteral("PushButton"));
    b->setCheckable(checkable);
    return b;
}

constexpr int kMaxEyeWidth = 2560;
// These widths are both what applyDisplayMode stores and what selectDisplayMode recognises, so
// changing one makes values stored earlier load as a different choice.
constexpr int kLowWidth = 1664, kStandardWidth = 1920, kHighWidth = 2560;
constexpr int kLatencyMaximum = 100;
constexpr int kTopShadingFrom = 5;  // scroll positions above this show the top shading
// The scrolled groups end above the Cancel and Confirm row, so nothing shows between or
// behind the buttons, and start below the title, whose descenders stay clear.
constexpr int kScrollTop = 76, kScrollHeight = 390;
constexpr int kShadingHeight = 40;
constexpr int kLatencyLabelWidth = 40, kLatencyLabelHeight = 18, kLatencyLabelDrop = 22;

// The selectors match object names exactly as addGroup receives them, unusual spellings included.
// A new group needs its name in this list to get the rounded ground.
const char* const kGroupSheet =
    "QWidget#widgetAudioLatency,QWidget#widgetControllerType,QWidget#widgetDispalyMode,QWidget#widgetGraphicType,"
    "QWidget#widgetLanguage,QWidget#widgetMic,QWidget#widgetVersion,QWidget#widgetRefreshRate{background-color:rgb("
    "41,41,45);border-radius:12px;}";
const char* const kScrollBarSheet =
    "QScrollBar:vertical{width:8px;background:transparent;border-radius:4px;}"
    "QScrollBar::handle:vertical{background:rgba(255,255,255,51);border-radius:3px;min-height:5px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;border:none;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}";

enum class Segment { First, Middle, Last };

// One sheet per button, four states; only the row's outer corners are rounded.
QString segmentSheet(const QString& name, Segment segment) {
    QString radius = QStringLiteral("border-radius:0px;");
    if (segment == Segment::First)
        radius = QStringLiteral("border-top-left-radius:7px;border-bottom-left-radius:7px;");
    else if (segment == Segment::Last)
        radius = QStringLiteral("border-top-right-radius:7px;border-bottom-right-radius:7px;");
    const QString selector = QStringLiteral("QPushButton#") + name;
    // All four rules share one selector and differ only in state, so the later one wins where
    // several apply: a checked button keeps its checked colour even while hovered or pressed.
    return QStringLiteral(
               "%1{%2background-color:rgb(57,57,67);}%1:hover{%2background-color:rgb(102,86,190);}"
               "%1:pressed{%2background-color:rgb(22,15,46);}%1:checked{%2background-color:rgb(30,30,"
               "33);}")
        .arg(selector, radius);
}

// Checking a button by code emits no click; an exclusive group must be opened to clear it.
void uncheckAll(QButtonGroup* group) {
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}

}  // namespace

// Styling comes before loading because it sets the slider's final range. The connections also come
// first, so the latency label follows the loaded value; the change flag this may set is cleared in
// showPage.
SettingWidget::SettingWidget(QWidget* parent) : lumBaseWidget(parent), parentWindow(parent) {
    buildForm();
    initStyle();
    initConnections();
    QMetaObject::connectSlotsByName(this);
    loadSettings(UpdateCheckPurpose::TitleBarMark);
}

SettingWidget::~SettingWidget() = default;

// Equal minimum and maximum heights keep the layout from stretching a group. Groups appear from
// top to bottom in the order of these calls.
QWidget* SettingWidget::addGroup(const char* name, int height) {
    auto* group = new QWidget(widget_2);
    group->setObjectName(QLatin1String(name));
    group->setMinimumHeight(height);
    group->setMaximumHeight(height);
    verticalLayout->addWidget(group);
    return group;
}

void SettingWidget::buildForm() {
    setObjectName(QStringLiteral("SettingWidget"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Form"));
    // Lets the page itself take the keyboard focus, which showPage requests so that Escape reaches
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    widget_BG = formparts::ground(this, "widget_BG");

    widget = placed<QWidget>(widget_BG, "widget", 160, 30, 504, 573);
    widget->setStyleSheet(QLatin1String(kScrollBarSheet));
    lbTitle = label(widget, "lbTitle", 152, 36, 200, 30);
    lbTitle->setAlignment(Qt::AlignCenter);

    scrollArea = placed<QScrollArea>(widget, "scrollArea", 17, kScrollTop, 470, kScrollHeight);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    // The width of 462 is the scroll area's 470 less the 8 pixels of the scroll bar, which is
    // always shown.
    scrollAreaWidgetContents->setGeometry(0, 0, 462, 850);
    scrollAreaWidgetContents->setMinimumHeight(850);
    scrollAreaWidgetContents->setMaximumHeight(850);
    widget_2 = placed<QWidget>(scrollAreaWidgetContents, "widget_2", 10, 0, 445, 850);
    widget_2->setStyleSheet(QLatin1String(kGroupSheet));
    verticalLayout = new QVBoxLayout(widget_2);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(10);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    QWidget* display = addGroup("widgetDispalyMode", 90);
    lbDisplayMode = label(display, "lbDisplayMode", 20, 10, 200, 24);
    btnDPLow = button(display, "btnDPLow", 20, 40, 135, 40, true);
    btnDPStandard = button(display, "btnDPStandard", 155, 40, 135, 40, true);
    btnDPHigh = button(display, "btnDPHigh", 290, 40, 135, 40, true);
    // The group makes its buttons exclusive and lets uncheckAll clear them together; the buttons
    // still belong to their parent widget.
    buttonGroup = new QButtonGroup(this);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    for (auto* b : {btnDPLow, btnDPStandard, btnDPHigh}) buttonGroup->addButton(b);

    QWidget* refresh = addGroup("widgetRefreshRate", 90);
    lbRefreshRate = label(refresh, "lbRefreshRate", 20, 10, 300, 24);
    btn72Hz = button(refresh, "btn72Hz", 20, 40, 202, 40, true);
    btn90Hz = button(refresh, "btn90Hz", 222, 40, 202, 40, true);
    // These two have no button group and are exclusive because they share a parent. Another
    // auto-exclusive button placed in this group would join the same choice.
    btn72Hz->setAutoExclusive(true);
    btn90Hz->setAutoExclusive(true);

    QWidget* controller = addGroup("widgetControllerType", 90);
    lbController = label(controller, "lbController", 20, 10, 200, 24);
    lbCtrlRecommend = placed<LinkLabel>(controller, "lbCtrlRecommend", 190, 10, 250, 24);
    lbCtrlRecommend->setOpenExternalLinks(true);
    btnCtrlStandard = button(controller, "btnCtrlStandard", 20, 40, 135, 40, true);
    btnCtrlJoystick = button(controller, "btnCtrlJoystick", 155, 40, 135, 40, true);
    btnCtrlTouchPad = button(controller, "btnCtrlTouchPad", 290, 40, 135, 40, true);
    buttonGroup_2 = new QButtonGroup(this);
    buttonGroup_2->setObjectName(QStringLiteral("buttonGroup_2"));
    for (auto* b : {btnCtrlStandard, btnCtrlJoystick, btnCtrlTouchPad}) buttonGroup_2->addButton(b);

    QWidget* mic = addGroup("widgetMic", 70);
    lbMic = label(mic, "lbMic", 20, 10, 200, 24);
    lbMicHint = label(mic, "lbMicHint", 20, 39, 420, 20);
    wgtSwitch = placed<SwitchButton>(mic, "wgtSwitch", 374, 13, 42, 22);

    QWidget* latency = addGroup("widgetAudioLatency", 83);
    lbAudioLatency = label(latency, "lbAudioLatency", 20, 10, 200, 24);
    slAudioLatency = placed<QSlider>(latency, "slAudioLatency", 30, 39, 390, 20);
    slAudioLatency->setOrientation(Qt::Horizontal);
    slAudioLatency->setRange(0, 30);
    slAudioLatency->setPageStep(1);
    slAudioLatency->setValue(10);
    lbLatencyValue = placed<QLabel>(latency, "lbLatencyValue", 50, 61, 40, 18);
    lbLatencyValue->setText(QStringLiteral("0"));

    QWidget* language = addGroup("widgetLanguage", 100);
    lbLanguage = label(language, "lbLanguage", 20, 10, 200, 24);
    btnZH = button(language, "btnZH", 20, 50, 101, 40, true);
    btnEN = button(language, "btnEN", 121, 50, 101, 40, true);
    btnKO = button(language, "btnKO", 222, 50, 101, 40, true);
    btnJP = button(language, "btnJP", 323, 50, 101, 40, true);
    buttonGroup_4 = new QButtonGroup(this);
    buttonGroup_4->setObjectName(QStringLiteral("buttonGroup_4"));
    for (auto* b : {btnZH, btnEN, btnKO, btnJP}) buttonGroup_4->addButton(b);

    QWidget* version = addGroup("widgetVersion", 100);
    lbVersion = label(version, "lbVersion", 20, 10, 280, 24);
    lbVersionNum = label(version, "lbVersionNum", 300, 12, 120, 20);
    btnVersion = button(version, "btnVersion", 20, 44, 405, 46, false);
    lbUpdate = label(version, "lbUpdate", 400, 50, 12, 12);
    lbUpdate->clear();
    // Takes up the height left below the groups, which need 623 of the 850 pixels plus their gaps,
    // so they stay packed at the top.
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The contents widget was created without a parent; from here on the scroll area owns it.
    scrollArea->setWidget(scrollAreaWidgetContents);

    widgetLayerMarskTop = placed<QWidget>(widget, "widgetLayerMarskTop", 27, kScrollTop, 445, kShadingHeight);
    // The lower shading ends together with the scroll area: it starts at 76 + 390 - 40 = 426 and
    // reaches 466, above the buttons at 480.
    widgetLayerMarskBottom = placed<QWidget>(widget, "widgetLayerMarskBottom", 27,
                                             kScrollTop + kScrollHeight - kShadingHeight, 445, kShadingHeight);
    // The shadings lie over the scrolled controls, so they must let clicks and the wheel through.
    for (QWidget* mask : {widgetLayerMarskTop, widgetLayerMarskBottom})
        mask->setAttribute(Qt::WA_TransparentForMouseEvents);
    btnCancel = button(widget, "btnCancel", 175, 480, 100, 40, false);
    btnConfirm = button(widget, "btnConfirm", 295, 480, 140, 40, false);
}

void SettingWidget::initStyle() {
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
    scrollArea->setStyleSheet(QStringLiteral("background-color:transparent;"));
    scrollAreaWidgetContents->setStyleSheet(QStringLiteral("background-color:transparent;"));
    // Replaces the narrower range given in buildForm. This has to happen before values are loaded,
    // or a stored delay of 60 would be cut to 30.
    slAudioLatency->setRange(0, kLatencyMaximum);
    slAudioLatency->setPageStep(5);
    // The segment must match the button's place in its row, since it decides which corners are
    // rounded. A button added at the end of a row turns the former last one into a middle one.
    const struct {
        lumPushButton* button;
        Segment segment;
    } rows[] = {{btnDPLow, Segment::First},         {btnDPStandard, Segment::Middle}, {btnDPHigh, Segment::Last},
                {btn72Hz, Segment::First},          {btn90Hz, Segment::Last},         {btnCtrlStandard, Segment::First},
                {btnCtrlJoystick, Segment::Middle}, {btnCtrlTouchPad, Segment::Last}, {btnZH, Segment::First},
                {btnEN, Segment::Middle},           {btnKO, Segment::Middle},         {btnJP, Segment::Last}};
    for (const auto& row : rows) row.button->setStyleSheet(segmentSheet(row.button->objectName(), row.segment));
}

void SettingWidget::initConnections() {
    (new ScrollWheelGuard(scrollArea))->guard(slAudioLatency);
    connect(slAudioLatency, &QSlider::valueChanged, this, &SettingWidget::setAudioLatencyValueText);
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &SettingWidget::setScorllAreaStatus);
    // clicked comes only from the user, so checking these buttons while loading marks nothing as
    // changed. The slider below differs: valueChanged also fires when code moves it.
    for (auto* b :
         {btnDPLow, btnDPStandard, btnDPHigh, btn72Hz, btn90Hz, btnCtrlStandard, btnCtrlJoystick, btnCtrlTouchPad})
        connect(b, &QPushButton::clicked, this, &SettingWidget::sltNormalSettingChanged);
    connect(slAudioLatency, &QSlider::valueChanged, this, &SettingWidget::sltNormalSettingChanged);
    connect(wgtSwitch, &SwitchButton::checkedChanged, this, &SettingWidget::sltMicSettingChanged);
    for (auto* b : {btnZH, btnEN, btnKO, btnJP})
        connect(b, &QPushButton::clicked, this, &SettingWidget::sltLanguageSettingChanged);
}

void SettingWidget::translateTexts() {
    lbTitle->setText(tr("Setting"));
    lbDisplayMode->setText(tr("DisplayMode"));
    btnDPLow->setText(tr("DPLow"));
    btnDPStandard->setText(tr("DPStandard"));
    btnDPHigh->setText(tr("DPHigh"));
    lbRefreshRate->setText(tr("refresh rate"));
    btn72Hz->setText(tr("72Hz"));
    btn90Hz->setText(tr("90Hz"));
    lbController->setText(tr("ControllerMode"));
    lbCtrlRecommend->setLinkText(
        tr("<a href=%1>goto recommended<\a>").arg(makerWebSite() + QStringLiteral("/help/controller_mode.html")));
    btnCtrlStandard->setText(tr("CrelStantard"));
    btnCtrlJoystick->setText(tr("ControllerJoystick"));
    btnCtrlTouchPad->setText(tr("ControllerTouchpad"));
    lbMic->setText(tr("Mic"));
    lbMicHint->setText(tr("Mic hint"));
    lbAudioLatency->setText(tr("Audio Latency"));
    lbLanguage->setText(tr("Language"));
    btnZH->setText(tr("zh-cn"));
    btnEN->setText(tr("en"));
    btnKO->setText(tr("ko"));
    btnJP->setText(tr("jp"));
    lbVersion->setText(tr("version"));
    lbVersionNum->setText(tr("0.0.0.0"));
    btnCancel->setText(tr("Cancel"));
    btnConfirm->setText(tr("Confirm"));
}

// Overwrites whatever the controls show with the stored values, so unsaved choices are lost.
void SettingWidget::loadSettings(UpdateCheckPurpose purpose) {
    // Must come first, because it puts placeholder text into the version number that
    // showVersionNumber then replaces.
    translateTexts();
    startUpdateCheck(purpose);
    selectDisplayMode();
    showVersionNumber();
    selectLanguage();
    selectControllerType();
    wgtSwitch->setChecked(SettingManager::instance()->getMicWork() == 1);
    loadAudioLatency();
    // A stored rate other than 90 appears as 72, and confirming would then store 72.
    if (SettingManager::instance()->getFps() == 90)
        btn90Hz->setChecked(true);
    else
        btn72Hz->setChecked(true);
}

// The width is capped before it is compared: 3000 becomes 2560 and selects High. A width matching
// neither Standard nor High, such as 2000, selects Low, and confirming then stores 1664.
void SettingWidget::selectDisplayMode() {
    const int width = std::min(SettingManager::instance()->getEyeWidth(), kMaxEyeWidth);
    if (width == kStandardWidth)
        btnDPStandard->setChecked(true);
    else if (width == kHighWidth)
        btnDPHigh->setChecked(true);
    else
        btnDPLow->setChecked(true);
}

void SettingWidget::showVersionNumber() {
    lbVersionNum->setText(SettingManager::getVersion());
}

void SettingWidget::selectLanguage() {
    const QString language = SettingManager::instance()->getLanguage();
    // An unknown stored language checks no button; the one from an earlier showing must go too,
    // or Confirm would write a language the user never picked.
    uncheckAll(buttonGroup_4);
    if (language == QLatin1String("CN"))
        btnZH->setChecked(true);
    else if (language == QLatin1String("EN"))
        btnEN->setChecked(true);
    else if (language == QLatin1String("JP"))
        btnJP->setChecked(true);
    else if (language == QLatin1String("KO"))
        btnKO->setChecked(true);
}

// Types other than 0 and 1 select the touchpad button, which is stored as 2.
void SettingWidget::selectControllerType() {
    const int type = SettingManager::instance()->getControllerType();
    if (type == 0)
        btnCtrlStandard->setChecked(true);
    else if (type == 1)
        btnCtrlJoystick->setChecked(true);
    else
        btnCtrlTouchPad->setChecked(true);
}

void SettingWidget::loadAudioLatency() {
    // A stored delay of 250 is shown as 100. The label is also set directly below, because the
    // slider emits nothing when its value does not change.
    slAudioLatency->setValue(std::min(SettingManager::instance()->getAudioDelayTime(), kLatencyMaximum));
    // The slider keeps a negative value at its minimum; the label shows what Confirm will store.
    setAudioLatencyValueText(slAudioLatency->value());
}

// Loading comes before the flags are cleared, since moving the slider to its stored value can set
// normalChanged and enable Confirm. Resetting afterwards makes sure that only the user's own edits
// count.
void SettingWidget::showPage() {
    loadSettings(UpdateCheckPurpose::Showing);
    // Centres the page over its parent; without a parent it stays where it is.
    if (parentWindow) move(parentWindow->width() / 2 - width() / 2, (parentWindow->height() - height()) / 2);
    widgetLayerMarskTop->hide();
    btnConfirm->setEnabled(false);
    normalChanged = micChanged = languageChanged = false;
    show();
    raise();
    // Escape closes the page the moment it shows, whatever had the focus before.
    setFocus(Qt::OtherFocusReason);
}

// Keeps the label under the slider's handle by spreading it over the slider's width less its own.
// With the slider at x 30 and 390 wide, a value of 50 out of 100 gives 30 + 0.5 * 350 = 205, and
// 100 gives 380, where the label ends flush with the slider. The check on the range avoids
// dividing by zero.
void SettingWidget::setAudioLatencyValueText(int value) {
    const int minimum = slAudioLatency->minimum();
    const int maximum = slAudioLatency->maximum();
    const float share = maximum > minimum ? float(value - minimum) / float(maximum - minimum) : 0.0f;
    const int x = slAudioLatency->x() + int(share * float(slAudioLatency->width() - kLatencyLabelWidth));
    lbLatencyValue->setGeometry(x, slAudioLatency->y() + kLatencyLabelDrop, kLatencyLabelWidth, kLatencyLabelHeight);
    lbLatencyValue->setFixedSize(kLatencyLabelWidth, kLatencyLabelHeight);
    lbLatencyValue->setText(QString::number(value) + QStringLiteral("ms"));
}

// A shading shows only where content continues beyond that edge. The top one appears from position
// 6, and the lower one goes away at the very end, which is 460 for 850 pixels of content in an
// area 390 high.
void SettingWidget::setScorllAreaStatus(int value) {
    widgetLayerMarskTop->setVisible(value > kTopShadingFrom);
    widgetLayerMarskBottom->setVisible(value < scrollArea->verticalScrollBar()->maximum());
}

// Changes marked here ask for a SteamVR restart after saving. The flag stays set even if the user
// moves back to the old value, as nothing compares it with the stored one.
void SettingWidget::sltNormalSettingChanged() {
    normalChanged = true;
    btnConfirm->setEnabled(true);
}

// A microphone change alone enables Confirm but leads to no restart message, so the page closes
// right after saving.
void SettingWidget::sltMicSettingChanged() {
    micChanged = true;
    btnConfirm->setEnabled(true);
}

void SettingWidget::sltLanguageSettingChanged() {
    languageChanged = true;
    btnConfirm->setEnabled(true);
}

// Other keys stop here: the event stays accepted and the base class is not called, so they do not
// travel on to the parent.
void SettingWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
}

// Nothing has been written at this point, so closing is enough; the next showPage loads the stored
// values over the abandoned ones.
void SettingWidget::on_btnCancel_clicked() {
    close();
}

void SettingWidget::on_btnConfirm_clicked() {
    if (!confirmPrompt) {
        confirmPrompt = new PromptWidget(this, 1);
        // Once: the prompt is reused, and a second connection would close the page twice.
        connect(confirmPrompt, &PromptWidget::windowClosed, this, &SettingWidget::sltNormalPromptClosed);
    }
    // The count is compared before and after, so only failures of this save matter. If it was 2
    // and is now 3, this save failed; an older failure that left it at 2 has no effect.
    const int failedBefore = SettingManager::instance()->failedWriteCount();
    applySettings();
    if (SettingManager::instance()->failedWriteCount() != failedBefore) {
        // What did reach the files is shown by the device page's summary all the same.
        emit settingUpdate();
        // The change flags and the enabled Confirm button are left alone, so the user can confirm
        // again once the file is writable.
        showSaveFailure(SettingManager::instance()->lastFailedWritePath());
        return;
    }
    // A language change needs a restart of the program, a normal change one of SteamVR, and both
    // together get the combined text. The message stays empty if neither flag is set.
    QString message;
    if (languageChanged)
        message = normalChanged ? tr("Settings will be active after restart exe and steamvr")
                                : tr("Settings will be active after restart exe");
    else if (normalChanged)
        message = tr("Settings will be active after restart steamvr");
    if (message.isEmpty()) {
        close();
        emit settingUpdate();
        return;
    }
    confirmPrompt->setConfirmText(tr("I know"));
    confirmPrompt->setTitle(tr("Save settings"));
    // sltNormalPromptClosed reads this flag to decide whether the page closes along with the
    // prompt, so it has to be settled before the prompt appears.
    saveFailed = false;
    confirmPrompt->setHint(message);
    confirmPrompt->showPrompt(false, PromptWidget::ConfirmPurple, PromptWidget::PictureWarningYellowBig);
    emit settingUpdate();
}

void SettingWidget::sltNormalPromptClosed() {
    // After a failed save the page stays, so the user can try again or cancel.
    if (!saveFailed) close();
    saveFailed = false;
}

// Needs confirmPrompt to exist already; on_btnConfirm_clicked creates it before it saves. The same
// prompt also serves the restart message, so title, hint and picture are all set anew.
void SettingWidget::showSaveFailure(const QString& path) {
    qWarning().noquote() << "settings not saved: cannot write" << path;
    saveFailed = true;
    confirmPrompt->setConfirmText(tr("I know"));
    confirmPrompt->setTitle(tr("Settings not saved"));
    confirmPrompt->setHint(tr("Could not write %1. Check that the file and its folder are writable.")
                               .arg(QDir::toNativeSeparators(path)));
    confirmPrompt->showPrompt(false, PromptWidget::ConfirmPurple, PromptWidget::PictureErrorSmall);
}

// Writes all settings, not just the changed ones, since each control holds either the loaded value
// or the user's choice. The refresh rate comes last because it sets the bitrates once more for the
// High mode.
void SettingWidget::applySettings() {
    applyDisplayMode();
    applyLanguage();
    applyControllerType();
    applyMicWork();
    SettingManager::instance()->setAudioDelayTime(slAudioLatency->value());
    applyRefreshRate();
}

// Stores the four values of a display mode as one set. High also depends on the refresh rate: with
// 72Hz checked it takes 40000000 and 50000000 as bitrates, otherwise 50000000 and 60000000, both
// with width 2560. If no mode is checked, the stored values stay untouched.
void SettingWidget::applyDisplayMode() {
    struct Mode {
        int bitrate, maxBitrate, eyeWidth, gop;
    };
    Mode mode{};
    if (btnDPLow->isChecked())
        mode = {8000000, 12000000, kLowWidth, 4};
    else if (btnDPStandard->isChecked())
        mode = {40000000, 50000000, kStandardWidth, 4};
    else if (btnDPHigh->isChecked())
        mode =
            btn72Hz->isChecked() ? Mode{40000000, 50000000, kHighWidth, 36} : Mode{50000000, 60000000, kHighWidth, 36};
    else
        return;
    SettingManager& settings = *SettingManager::instance();
    settings.setBitrate(mode.bitrate);
    settings.setMaxBitrate(mode.maxBitrate);
    settings.setEyeWidth(mode.eyeWidth);
    settings.setCodeGop(mode.gop);
}

// The codes are the ones selectLanguage compares against. A further language needs an entry in
// both methods, a button in buttonGroup_4 and a row in initStyle.
void SettingWidget::applyLanguage() {
    QString language = QStringLiteral("CN");
    if (btnZH->isChecked())
        language = QStringLiteral("CN");
    else if (btnEN->isChecked())
        language = QStringLiteral("EN");
    else if (btnJP->isChecked())
        language = QStringLiteral("JP");
    else if (btnKO->isChecked())
        language = QStringLiteral("KO");
    SettingManager::instance()->setLanguage(language);
}

// The numbers mirror selectControllerType. With no button checked, the stored type is left as it
// is.
void SettingWidget::applyControllerType() {
    if (btnCtrlStandard->isChecked())
        SettingManager::instance()->setControllerType(0);
    else if (btnCtrlJoystick->isChecked())
        SettingManager::instance()->setControllerType(1);
    else if (btnCtrlTouchPad->isChecked())
        SettingManager::instance()->setControllerType(2);
}

void SettingWidget::applyMicWork() {
    SettingManager::instance()->setMicWork(wgtSwitch->checked() ? 1 : 0);
}

// In High mode the bitrates depend on the rate, and they repeat the pairs in applyDisplayMode, so
// both places must be changed together. Low and Standard keep the bitrates already written there.
void SettingWidget::applyRefreshRate() {
    SettingManager& settings = *SettingManager::instance();
    const bool ninety = btn90Hz->isChecked();
    settings.setFps(ninety ? 90 : 72);
    if (btnDPHigh->isChecked()) {
        settings.setBitrate(ninety ? 50000000 : 40000000);
        settings.setMaxBitrate(ninety ? 60000000 : 50000000);
    }
}

// The version button stays disabled until an answer arrives, so a second click cannot start
// another check meanwhile. Starting a check from elsewhere replaces the running one, whose
// connection goes away with the deleted object, so an old answer cannot overwrite the new state.
void SettingWidget::startUpdateCheck(UpdateCheckPurpose purpose) {
    btnVersion->setEnabled(false);
    btnVersion->setText(tr("Checking update"));
    lbUpdate->hide();
    // The question goes out without waiting: the window stays live however long the answer
    // takes, and a check that is replaced or dropped takes its unanswered question with it.
    delete runningCheck;
    runningCheck = new lumNetworkTool(this);
    runningCheckPurpose = purpose;
    connect(runningCheck, &lumNetworkTool::latestVersionAnswered, this, [this](int errorCode, const QString& version) {
        // Copied before the result is handled, since a slot reacting to foundNewUpdate could start
        // another check and change the field.
        const UpdateCheckPurpose finished = runningCheckPurpose;
        // The object is still emitting this signal, so it must not be deleted on the spot.
        // Clearing the pointer right afterwards keeps later code from deleting it a second time.
        runningCheck->deleteLater();
        runningCheck = nullptr;
        const bool isLatest = errorCode == lumNetworkTool::kLatestVersionCode;
        sltUpdateCheckFinished(isLatest, version, errorCode, false);
        // Opens the browser only if this check came from the version button and the answer still
        // offers something newer. Checks made for the title bar or a showing never open a page.
        if (finished == UpdateCheckPurpose::Download && !isLatest && errorCode == 0)
            QDesktopServices::openUrl(QUrl(makerWebSite() + QStringLiteral("/download.html")));
    });
    runningCheck->requestLatestVersionAsync();
}

void SettingWidget::dropUpdateCheckOfThisShowing() {
    // The check started when the page was built serves the title bar's new-version mark
    // and is kept; one started by a showing belongs to that showing.
    if (!runningCheck || runningCheckPurpose == UpdateCheckPurpose::TitleBarMark) return;
    delete runningCheck;
    runningCheck = nullptr;
}

// Cancel, Escape and a finished save all hide the page, so dropping the check here covers each of
// them without repeating it.
void SettingWidget::hideEvent(QHideEvent* event) {
    dropUpdateCheckOfThisShowing();
    lumBaseWidget::hideEvent(event);
}

// Sets button state, text and mark together, so a mark from an earlier result cannot remain beside
// a new text.
void SettingWidget::showVersionResult(const QString& text, bool enabled, bool newVersionMark) {
    btnVersion->setEnabled(enabled);
    btnVersion->setText(text);
    lbUpdate->setVisible(newVersionMark);
}

// Being up to date is tested first; after that, code 0 means a newer version is offered. Only that
// case emits foundNewUpdate, enables the button and shows the mark. The other results leave the
// button disabled until a new check is made, for example at the next showing.
void SettingWidget::sltUpdateCheckFinished(bool isLatest, QString, int errorCode, bool) {
    if (isLatest) {
        showVersionResult(tr("Already latest"), false, false);
    } else if (errorCode == 0) {
        emit foundNewUpdate();
        showVersionResult(tr("Update software"), true, true);
    } else if (errorCode == 532) {
        showVersionResult(tr("Special version, go to website."), false, false);
    } else if (errorCode == 409) {
        showVersionResult(tr("Unknown param error."), false, false);
    } else {
        // No answer (999) or an HTTP error: nothing is known about a newer version.
        showVersionResult(tr("Could not check for updates"), false, false);
    }
}

void SettingWidget::on_btnVersion_clicked() {
    // Asks once more, so the download page opens only while a newer version is offered.
    startUpdateCheck(UpdateCheckPurpose::Download);
}
