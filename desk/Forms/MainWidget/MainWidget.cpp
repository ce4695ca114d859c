#include "Forms/MainWidget/MainWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include "CommonClasses/FormParts.h"
#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/lumLabel.h"
#include "CommonClasses/lumPushButton.h"
#include "CommonClasses/lumWebPages.h"
#include "Forms/NoviceWidget/NoviceWidget.h"
#include "Forms/SettingWidget/SettingWidget.h"
#include "services/ApplicationFolder.h"
#include "services/DriverManager.h"
#include "services/MicbridgeLoader.h"
#include "services/SettingManager.h"

namespace {

using formparts::placed;

// Modules of this system are built as "<name>.so" beside the program on this platform.
constexpr const char* kMicbridgeLibrary = "Micbridge.so";
// What one run of SteamVR's tool may take once the program is ending: far more than the tool
// needs, and a hung one cannot hold the end for more than this.
constexpr int kQuitSteamVRBudgetMs = 700;
constexpr int kWelcomePage = 0, kPcCheckPage = 1, kSteamVRPage = 2, kDevicePage = 4;

bool steamVRReady() {
    return isSteamVRInstalled() && isDriverRegistered();
}

}  // namespace

QString MainWidget::translationFileFor(const QString& language) {
    if (language == QLatin1String("CN")) return QStringLiteral("veltserver_zh.qm");
    if (language == QLatin1String("JP")) return QStringLiteral("veltserver_ja.qm");
    if (language == QLatin1String("KO")) return QStringLiteral("veltserver_ko.qm");
    return QStringLiteral("veltserver_en.qm");
}

QString MainWidget::helpFormPathFor(const QString& language) {
    if (language == QLatin1String("EN")) return QStringLiteral("/im6Ko8n");
    if (language == QLatin1String("JP")) return QStringLiteral("/f4xHsoI");
    if (language == QLatin1String("KO")) return QStringLiteral("/rEfZIqp");
    return QStringLiteral("/rgBpwnv");
}

MainWidget::MainWidget(QWidget* parent) : lumBaseWidget(parent) {
    buildForm();
    installTranslator();
    initStyle();
    translateTexts();
    initWidgets();
    initConnections();
    startMicbridge();
    // After the window is shown: SteamVR's tools take a while, and a hung one its time-out.
    QTimer::singleShot(0, this, &MainWidget::claimSteamVRAndChooseStartPage);
}

MainWidget::~MainWidget() {
    if (micbridge) micbridge->end();
}

void MainWidget::buildForm() {
    setObjectName(QStringLiteral("MainWidget"));
    setFixedSize(kWidth, kHeight);
    setWindowIcon(QIcon(QStringLiteral(":/VeltServer/resources/icon_48.png")));
    Background = formparts::ground(this, "Background");
    auto* horizontalLayout_2 = new QHBoxLayout(Background);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(6, 3, 6, 9);
    Back = new QWidget(Background);
    Back->setObjectName(QStringLiteral("Back"));
    horizontalLayout_2->addWidget(Back);
    auto* verticalLayout_2 = new QVBoxLayout(Back);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    Title = new QWidget(Back);
    Title->setObjectName(QStringLiteral("Title"));
    Title->setFixedSize(788, 60);
    verticalLayout_2->addWidget(Title);
    MainView = new QWidget(Back);
    MainView->setObjectName(QStringLiteral("MainView"));
    MainView->setFixedSize(788, 528);
    verticalLayout_2->addWidget(MainView);

    Logo = placed<lumLabel>(Title, "Logo", 26, 15, 30, 30);
    ApplicationName = placed<QLabel>(Title, "ApplicationName", 62, 20, 299, 25);
    btnSetting = placed<QPushButton>(Title, "btnSetting", 480, 15, 30, 30);
    lbUpdate = placed<QLabel>(Title, "lbUpdate", 500, 15, 12, 12);
    lbSettingLink = placed<lumLabel>(Title, "lbSettingLink", 510, 21, 60, 18);
    lbSettingLink->setCursor(Qt::PointingHandCursor);
    btnHelp = placed<lumPushButton>(Title, "btnHelp", 580, 15, 30, 30);
    lbHelpLink = placed<lumLabel>(Title, "lbHelpLink", 610, 21, 90, 18);
    lbHelpLink->setCursor(Qt::PointingHandCursor);
    auto* VLine = placed<QFrame>(Title, "VLine", 705, 22, 1, 16);
    VLine->setFrameShape(QFrame::VLine);
    VLine->setFrameShadow(QFrame::Sunken);
    Minimize = placed<lumPushButton>(Title, "Minimize", 724, 22, 16, 16);
    Quit = placed<lumPushButton>(Title, "Quit", 746, 22, 16, 16);
    // Bound by hand rather than by name: on_NewVersionFound_finished names no child, and the
    // by-name binding would warn about it at every start.
    connect(Quit, &QPushButton::clicked, this, &MainWidget::on_Quit_clicked);
    connect(Minimize, &QPushButton::clicked, this, &MainWidget::on_Minimize_clicked);
    connect(btnSetting, &QPushButton::clicked, this, &MainWidget::on_btnSetting_clicked);
    connect(btnHelp, &QPushButton::clicked, this, &MainWidget::on_btnHelp_clicked);
}

void MainWidget::installTranslator() {
    const QString file = applicationFolder() + QDir::separator() + QStringLiteral("translations") + QDir::separator() +
                         translationFileFor(SettingManager::instance()->getLanguage());
    // Without its file the window still comes up, in the texts it was written in.
    if (!QFile::exists(file)) {
        qWarning().noquote() << "translation file missing, showing the built-in texts:" << file;
        return;
    }
    if (translator) {
        QApplication::removeTranslator(translator);
        delete translator;
    }
    translator = new QTranslator(this);
    if (translator->load(file))
        QApplication::installTranslator(translator);
    else
        qWarning().noquote() << "translation file unreadable, showing the built-in texts:" << file;
}

void MainWidget::initStyle() {
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
    lbUpdate->hide();
}

void MainWidget::translateTexts() {
    ApplicationName->setText(tr("Beamdesk"));
    lbSettingLink->setText(tr("setting"));
    lbHelpLink->setText(tr("help"));
    setWindowTitle(tr("Beamdesk"));
}

void MainWidget::claimSteamVRAndChooseStartPage() {
    // A window closed before it got here has nothing to claim.
    if (!steamVRRestored) {
        registerDriverExclusively();
        chooseStartPage();
    }
    startPageDone = true;
}

void MainWidget::initWidgets() {
    if (!noviceWidget) noviceWidget = new NoviceWidget(MainView);
    connect(noviceWidget, &NoviceWidget::DisplayTitleIcon, this, &MainWidget::updateTitleIcon);
    connect(noviceWidget, &NoviceWidget::SettingRequest, this, &MainWidget::on_btnSetting_clicked);
    settingWidget = new SettingWidget(this);
    connect(settingWidget, &SettingWidget::changeEquipment, noviceWidget, &NoviceWidget::EquipmentSelected);
    connect(settingWidget, &SettingWidget::foundNewUpdate, this, &MainWidget::on_NewVersionFound_finished);
    connect(settingWidget, &SettingWidget::changeMicSwitch, noviceWidget, &NoviceWidget::setMicStatus);
    connect(settingWidget, &SettingWidget::settingUpdate, noviceWidget, &NoviceWidget::UpdateSettingInfo);
    settingWidget->close();
    if (SettingManager::instance()->getFirstStart()) updateTitleIcon(false);
}

void MainWidget::chooseStartPage() {
    if (SettingManager::instance()->getFirstStart()) {
        noviceWidget->stack()->setCurrentIndex(kWelcomePage);
        // On a first start the stack already shows page 0, so no change signal sets the
        // title bar: set it here.
        updateTitleIcon(false);
        return;
    }
    if (!isNvidiaDriverRecent()) {
        noviceWidget->stack()->setCurrentIndex(kPcCheckPage);
        return;
    }
    if (steamVRReady()) {
        noviceWidget->stack()->setCurrentIndex(kDevicePage);
        return;
    }
    noviceWidget->stack()->setCurrentIndex(kSteamVRPage);
    // The SteamVR check page, reached this way, keeps the settings controls.
    updateTitleIcon(true);
}

void MainWidget::initConnections() {
    connect(lbSettingLink, &lumLabel::clicked, this, &MainWidget::on_btnSetting_clicked);
    connect(lbHelpLink, &lumLabel::clicked, this, &MainWidget::on_btnHelp_clicked);
}

void MainWidget::startMicbridge() {
    if (!micbridge) micbridge = std::make_unique<MicbridgeLoader>();
    // The loader itself writes "mic dll load failed!" when the library cannot be loaded.
    if (!micbridge->load(kMicbridgeLibrary)) return;
    const QByteArray iniPath = (applicationFolder() + QStringLiteral("/driver/bin/win64/HLXPlugin.ini")).toLocal8Bit();
    micbridge->begin(reinterpret_cast<MicbridgeLoader::WindowHandle>(winId()), SettingManager::instance()->getMicPort(),
                     iniPath.constData());
}

void MainWidget::on_Quit_clicked() {
    if (!quitPrompt) {
        quitPrompt = new PromptWidget(this, 2);
        quitPrompt->setConfirmCallback([this] { quitSequence(); });
        quitPrompt->setConfirmText(tr("Quit"));
        // A short title; what quitting does is the hint's to say.
        quitPrompt->setTitle(tr("Quit Beamdesk"));
        quitPrompt->setHint(tr("Quit Software"));
    }
    quitPrompt->showPrompt(true, PromptWidget::ConfirmRed, PromptWidget::PictureErrorSmall);
}

void MainWidget::restoreSteamVR() {
    // Quit, closing the window and a signal can all arrive in one run; giving the drivers back
    // twice would take them from SteamVR a second time.
    if (steamVRRestored) return;
    steamVRRestored = true;
    // The program ends within a second even with a hung SteamVR tool; what a hung tool kept
    // from being given back stays recorded for the next start.
    finishSteamVRWorkWithin(kQuitSteamVRBudgetMs);
    relocateHomeDriver(1);
    restoreExternalDrivers();
}

void MainWidget::quitSequence() {
    restoreSteamVR();
    QCoreApplication::quit();
}

void MainWidget::closeEvent(QCloseEvent* event) {
    event->accept();
    quitSequence();
}

void MainWidget::on_Minimize_clicked() {
    showMinimized();
}

void MainWidget::on_btnSetting_clicked() {
    if (settingWidget) settingWidget->showPage();
}

void MainWidget::on_btnHelp_clicked() {
    QDesktopServices::openUrl(
        QUrl(makerWebSite() + QStringLiteral("/survey") + helpFormPathFor(SettingManager::instance()->getLanguage())));
}

void MainWidget::updateTitleIcon(bool show) {
    btnHelp->setVisible(true);
    btnSetting->setVisible(show);
    lbSettingLink->setVisible(show);
    if (newVersionFound) lbUpdate->setVisible(show);
}

void MainWidget::on_NewVersionFound_finished() {
    newVersionFound = true;
    lbUpdate->setVisible(btnSetting->isVisible());
}

void MainWidget::mousePressEvent(QMouseEvent* event) {
    dragging = false;
    if (Background->geometry().contains(event->pos())) {
        dragOriginX = event->pos().x();
        dragOriginY = event->pos().y();
        if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonPress) dragging = true;
    }
}

void MainWidget::mouseMoveEvent(QMouseEvent* event) {
    if (dragging) move(event->globalPos() - QPoint(dragOriginX, dragOriginY));
}

void MainWidget::mouseReleaseEvent(QMouseEvent*) {
    dragging = false;
}

void MainWidget::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A)
        QProcess::startDetached(applicationFolder() + QStringLiteral("/Tunekit.exe"), {});
}
