// beamdesk_gallery <output folder>: every window of the desk program in each state, in
// English, Chinese, Japanese and Korean, as PNG files. Each window and prompt is brought up
// the way the program brings it up (the main window builds its pages and installs its own
// translation; a prompt is asked for by the page that owns it), so every text is the
// program's own, in its own translation context. Every shot is also looked at for text
// that does not fit (TextFit.h); each fault is printed as a "fit:" line and fails the run.
// Runs offscreen unless told otherwise; the skins and translations come from the program
// folder, as they do for beamdesk itself.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "CommonClasses/PromptDialog.h"
#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/SwitchButton.h"
#include "CommonClasses/ToolTipWidegt.h"
#include "CommonClasses/USBHintWidget.h"
#include "Forms/EquipmentWidget/EquipmentWidget.h"
#include "Forms/MainWidget/MainWidget.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/PCCheckWidget.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP2.h"
#include "Forms/NoviceWidget/NoviceWidget.h"
#include "Forms/SettingWidget/SettingWidget.h"
#include "GalleryWriter.h"
#include "TextFit.h"
#include "network_namespace.h"
#include "plat/system/gpu_driver.h"
#include "services/ApplicationFolder.h"
#include "services/ClientInfo.h"
#include "services/SettingManager.h"

namespace {

struct Language {
    const char* suffix;   // of the shots and the translation file
    const char* setting;  // beamdesk.ini language
};
constexpr Language kLanguages[] = {{"en", "EN"}, {"zh", "CN"}, {"ja", "JP"}, {"ko", "KO"}};

constexpr int kWelcomePage = 0, kPcCheckPage = 1, kSteamVRPage = 2, kConnectionPage = 3, kDevicePage = 4;

// Shoots and looks: the picture, and a "fit:" line for each text that does not fit.
class Camera {
public:
    explicit Camera(const QString& folder) : writer(folder) {}

    void shoot(QWidget* widget, const QString& name) {
        ok &= writer.shoot(widget, name);
        for (const QString& problem : textfit::problems(widget)) {
            std::printf("fit: %s: %s\n", qPrintable(name), qPrintable(problem));
            std::fflush(stdout);
            ok = false;
        }
    }
    bool ok = true;

private:
    GalleryWriter writer;
};

template <typename T>
T* visibleChild(QWidget* parent) {
    for (T* child : parent->findChildren<T*>())
        if (child->isVisibleTo(parent)) return child;
    return nullptr;
}

void click(QWidget* parent, const char* name) {
    for (auto* button : parent->findChildren<QAbstractButton*>(QLatin1String(name)))
        if (button->isVisibleTo(parent)) return button->click();
    std::fprintf(stderr, "gallery: no visible button %s\n", name);
}

// Dismisses whatever prompt is up, by its Cancel when it has one, as the user would.
void dismissPrompt(QWidget* window) {
    if (auto* prompt = visibleChild<PromptWidget>(window)) {
        auto* cancel = prompt->findChild<QAbstractButton*>(QStringLiteral("btnCancel"));
        (cancel && cancel->isVisibleTo(prompt) ? cancel : prompt->findChild<QAbstractButton*>(QStringLiteral("btnConfirm")))
            ->click();
    }
}

void showPage(MainWidget& window, int index) {
    window.findChild<NoviceWidget*>()->stack()->setCurrentIndex(index);
}

// The SteamVR page's two checks, each run at once (the page runs them after its animation):
// first without SteamVR, then with a SteamVR whose driver registration fails.
void shootSteamVRPage(Camera& camera, MainWidget& window, const QString& lang, const QString& work) {
    showPage(window, kSteamVRPage);
    camera.shoot(&window, QStringLiteral("MainWidget_steamvr_checking_%1").arg(lang));
    auto* page = window.findChild<NoviceGuideP2*>();
    page->SteamVRStatusUpdate();
    camera.shoot(&window, QStringLiteral("MainWidget_steamvr_missing_%1").arg(lang));

    const QString runtime = work + QStringLiteral("/steamvr");
    QDir().mkpath(runtime + QStringLiteral("/bin"));
    QFile startup(runtime + QStringLiteral("/bin/vrstartup.sh"));
    startup.open(QIODevice::WriteOnly);
    startup.close();
    QFile paths(work + QStringLiteral("/openvrpaths.vrpath"));
    paths.open(QIODevice::WriteOnly);
    paths.write(QStringLiteral("{\"runtime\":[\"%1\"],\"external_drivers\":[]}").arg(runtime).toUtf8());
    paths.close();
    qputenv("VR_PATHREG_OVERRIDE", paths.fileName().toLocal8Bit());
    page->SteamVRStatusUpdate();
    page->DriverStatusUpdate();
    camera.shoot(&window, QStringLiteral("MainWidget_steamvr_driverfailed_%1").arg(lang));
    qunsetenv("VR_PATHREG_OVERRIDE");

    // The whitelist left unticked: Next asks the firewall notice.
    page->on_btnWhitelist_clicked();
    page->on_btnP2Next_clicked();
    camera.shoot(&window, QStringLiteral("MainWidget_prompt_whitelist_%1").arg(lang));
    dismissPrompt(&window);
}

void shootDevicePage(Camera& camera, MainWidget& window, const QString& lang) {
    showPage(window, kDevicePage);
    auto* page = window.findChild<EquipmentWidget*>();
    for (const bool connected : {false, true}) {
        ClientInfo info;
        info.name = QStringLiteral("Arda-7");
        info.hmdType = 3;
        info.hmdBattery = 80;
        info.leftConnected = info.rightConnected = true;
        info.leftBattery = 4;
        info.rightBattery = 2;
        page->UpdateDeviceView(connected, info);
        camera.shoot(&window, QStringLiteral("MainWidget_device_%1_%2")
                                  .arg(connected ? QStringLiteral("connected") : QStringLiteral("unconnected"), lang));
    }
}

// The settings page from the title bar, at its top and scrolled to its end, and the prompts
// its Confirm shows: the three restart notices and a save that fails.
void shootSettings(Camera& camera, MainWidget& window, const QString& lang, const char* language) {
    window.on_btnSetting_clicked();
    auto* page = window.findChild<SettingWidget*>();
    camera.shoot(&window, QStringLiteral("MainWidget_settings_%1").arg(lang));
    QScrollBar* scroll = page->findChild<QScrollArea*>()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    camera.shoot(&window, QStringLiteral("MainWidget_settings_end_%1").arg(lang));
    scroll->setValue(0);

    const char* otherLanguage = QLatin1String(language) == QLatin1String("CN") ? "btnEN" : "btnZH";
    const struct {
        const char* name;
        std::vector<const char*> clicks;
    } notices[] = {{"steamvr", {"btnDPHigh"}},
                   {"exe", {otherLanguage}},
                   {"both", {"btnDPStandard", otherLanguage}}};
    for (const auto& notice : notices) {
        window.on_btnSetting_clicked();
        for (const char* name : notice.clicks) click(page, name);
        click(page, "btnConfirm");
        camera.shoot(&window, QStringLiteral("MainWidget_prompt_settings_%1_%2").arg(QLatin1String(notice.name), lang));
        dismissPrompt(&window);
        SettingManager::instance()->setLanguage(QLatin1String(language));
    }

    // HLXPlugin.ini replaced by a file nobody can replace.
    const QString plugin = SettingManager::pluginIniPath();
    QDir().mkpath(QFileInfo(plugin).path());
    QFile::rename(plugin, plugin + QStringLiteral(".kept"));
    QFile::link(QStringLiteral("/proc/version"), plugin);
    window.on_btnSetting_clicked();
    click(page, "btnDPLow");
    click(page, "btnConfirm");
    camera.shoot(&window, QStringLiteral("MainWidget_prompt_notsaved_%1").arg(lang));
    dismissPrompt(&window);
    QFile::remove(plugin);
    QFile::rename(plugin + QStringLiteral(".kept"), plugin);
    page->close();
}

// The main window as the program builds it, walked through its pages.
void shootMainWindow(Camera& camera, const QString& lang, const char* language, const QString& work,
                     bool privateNetwork) {
    MainWidget window(nullptr);
    camera.shoot(&window, QStringLiteral("MainWidget_welcome_%1").arg(lang));
    window.on_Quit_clicked();
    camera.shoot(&window, QStringLiteral("MainWidget_prompt_quit_%1").arg(lang));
    dismissPrompt(&window);

    showPage(window, kPcCheckPage);
    camera.shoot(&window, QStringLiteral("MainWidget_pccheck_%1").arg(lang));
    shootSteamVRPage(camera, window, lang, work);
    for (const int mode : {0, 1}) {
        SettingManager::instance()->setMode(mode);
        showPage(window, kWelcomePage);
        showPage(window, kConnectionPage);
        camera.shoot(&window, QStringLiteral("MainWidget_connection_%1_%2")
                                  .arg(mode == 0 ? QStringLiteral("wireless") : QStringLiteral("tethered"), lang));
    }
    SettingManager::instance()->setMode(0);
    // The device page's headset link announces the PC: only inside a network of our own.
    if (privateNetwork) shootDevicePage(camera, window, lang);
    shootSettings(camera, window, lang, language);
}

// The PC check page of a PC with an old graphics driver offers the driver update as it opens.
void shootDriverPrompt(Camera& camera, const QString& lang, const QString& work) {
    const QString versionFile = work + QStringLiteral("/nvidia_version");
    QFile file(versionFile);
    file.open(QIODevice::WriteOnly);
    file.write("390.12\n");
    file.close();
    plat::system::set_nvidia_version_file(versionFile.toStdString());
    SettingManager::instance()->setCkDriverVersion(1);
    QWidget window;
    window.setObjectName(QStringLiteral("galleryWindow"));
    window.setStyleSheet(QStringLiteral("QWidget#galleryWindow{background-color: rgb(23,25,29);}"));
    window.setFixedSize(MainWidget::kWidth, MainWidget::kHeight);
    auto* page = new PCCheckWidget(&window);
    page->setGeometry(6, 63, NoviceWidget::kWidth, NoviceWidget::kHeight);
    camera.shoot(&window, QStringLiteral("PCCheckWidget_prompt_driver_%1").arg(lang));
    plat::system::set_nvidia_version_file(std::string());
    SettingManager::instance()->setCkDriverVersion(0);
}

void shootSmallWindows(Camera& camera, const QString& lang) {
    PromptDialog agreement;
    camera.shoot(&agreement, QStringLiteral("PromptDialog_%1").arg(lang));
    ToolTipWidegt tip;
    camera.shoot(&tip, QStringLiteral("ToolTipWidegt_unidentified_%1").arg(lang));
    tip.setText(QCoreApplication::translate("PCCheckWidget", "unqualified"));
    camera.shoot(&tip, QStringLiteral("ToolTipWidegt_unqualified_%1").arg(lang));
    USBHintWidget hint(nullptr);
    camera.shoot(&hint, QStringLiteral("USBHintWidget_%1").arg(lang));
}

void shootSwitches(Camera& camera) {
    const struct {
        const char* name;
        SwitchButton::ButtonStyle style;
    } styles[] = {{"rect", SwitchButton::ButtonStyle_Rect},
                  {"circlein", SwitchButton::ButtonStyle_CircleIn},
                  {"circleout", SwitchButton::ButtonStyle_CircleOut}};
    for (const auto& s : styles) {
        for (bool on : {false, true}) {
            SwitchButton button;
            button.resize(84, 32);
            button.setButtonStyle(s.style);
            button.setChecked(on);
            camera.shoot(&button, QStringLiteral("SwitchButton_%1_%2")
                                      .arg(QLatin1String(s.name), on ? QStringLiteral("on") : QStringLiteral("off")));
        }
    }
}

bool copyFolder(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files)) {
        QFile::remove(to + '/' + name);
        if (!QFile::copy(source.filePath(name), to + '/' + name)) return false;
    }
    return true;
}

// The program folder of the shots is one of the gallery's own, so the gallery never changes
// the real program folder's settings; the skins and translations are copied into it.
bool prepareFolder(const QString& programFolder, const QString& folder) {
    return copyFolder(programFolder + QStringLiteral("/Skins/default"), folder + QStringLiteral("/Skins/default")) &&
           copyFolder(programFolder + QStringLiteral("/translations"), folder + QStringLiteral("/translations"));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Before any thread exists: the device page's headset link must not announce the PC on a
    // real network.
    std::string noNetwork;
    const bool privateNetwork = netns::EnterPrivateNetwork(&noNetwork);
    if (!privateNetwork)
        std::fprintf(stderr, "gallery: device page skipped: no private network (%s)\n", noNetwork.c_str());
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: beamdesk_gallery <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString programFolder = applicationFolder();
    const QString work = out + QStringLiteral("/.appdir");
    if (!QDir().mkpath(out) || !prepareFolder(programFolder, work)) {
        std::fprintf(stderr, "gallery: cannot prepare %s\n", qPrintable(out));
        return 1;
    }
    qputenv(kApplicationFolderVariable, work.toLocal8Bit());
    // No SteamVR of the user's is ever looked at, and no service is asked: the update check
    // and the PC check's comparison lists go to a local port nothing listens on.
    qputenv("XDG_CONFIG_HOME", (work + QStringLiteral("/config")).toLocal8Bit());
    qunsetenv("VR_PATHREG_OVERRIDE");
    SettingManager::instance()->setServerIp(QStringLiteral("http://127.0.0.1:9"));
    SettingManager::instance()->setCompareServer(QStringLiteral("http://127.0.0.1:9"));
    SettingManager::instance()->setCkDriverVersion(0);

    Camera camera(out);
    shootSwitches(camera);
    for (const Language& language : kLanguages) {
        const QString lang = QLatin1String(language.suffix);
        SettingManager::instance()->setLanguage(QLatin1String(language.setting));
        shootMainWindow(camera, lang, language.setting, work, privateNetwork);
        // The windows shown outside the main window use the translation it installs.
        QTranslator translator;
        if (!translator.load(work + QStringLiteral("/translations/veltserver_%1.qm").arg(lang))) {
            std::fprintf(stderr, "gallery: cannot load the %s translation\n", language.suffix);
            return 1;
        }
        QCoreApplication::installTranslator(&translator);
        shootDriverPrompt(camera, lang, work);
        shootSmallWindows(camera, lang);
        QCoreApplication::removeTranslator(&translator);
    }
    QDir(work).removeRecursively();
    return camera.ok ? 0 : 1;
}
