// beamdesk_gallery <output folder>: every window of the window kit in each state, in
// English and Chinese, as PNG files. Runs offscreen; the skins and translations come
// from the program folder, as they do for beamdesk itself.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CommonClasses/PromptDialog.h"
#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/SwitchButton.h"
#include "CommonClasses/ToolTipWidegt.h"
#include "CommonClasses/USBHintWidget.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP0.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/PCCheckWidget.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP2.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP3.h"
#include "Forms/EquipmentWidget/EquipmentWidget.h"
#include "Forms/SettingWidget/SettingWidget.h"
#include "network_namespace.h"
#include "services/ClientInfo.h"
#include "GalleryWriter.h"
#include "services/ApplicationFolder.h"
#include "services/SettingManager.h"

namespace {

struct PromptCase {
    const char* name;
    bool showCancel;
    int confirmKind;
    int pictureKind;
    const char* title;
    const char* hint;
};

// The combinations the program's pages show, one per panel picture.
constexpr PromptCase kPromptCases[] = {
    {"whitelist", false, 0, 0, "Did not add whitelist.", "Add yourself by manual url, or close firewall"},
    {"quit", true, 1, 1, "Confirm Quit", "Quit Software"},
    {"done", false, 2, 2, "Save settings", "Settings saved"},
    {"driver", true, 0, 3, "detect graphics dirver", "graphic driver version is old"},
    {"notice", true, 0, 4, "Confirm Quit", "Quit Software"},
    {"settings", false, 2, 5, "Save settings", "Settings saved"},
};

bool shootPrompts(GalleryWriter& gallery, const QString& lang) {
    bool ok = true;
    for (const PromptCase& c : kPromptCases) {
        QWidget page;
        page.setFixedSize(PromptWidget::kWidth, PromptWidget::kHeight);
        // The prompt lies over a page; the shot shows both, as the user sees them.
        page.setObjectName(QStringLiteral("galleryPage"));
        page.setStyleSheet(QStringLiteral("QWidget#galleryPage{background-color: rgb(31,33,37);}"));
        auto* prompt = new PromptWidget(&page, 0);
        prompt->setTitle(QCoreApplication::translate("MainWidget", c.title));
        prompt->setHint(QCoreApplication::translate("MainWidget", c.hint));
        prompt->showPrompt(c.showCancel, c.confirmKind, c.pictureKind);
        ok &= gallery.shoot(&page, QStringLiteral("PromptWidget_%1_%2").arg(QLatin1String(c.name), lang));
    }
    return ok;
}

bool shootAgreement(GalleryWriter& gallery, const QString& lang) {
    bool ok = true;
    for (const char* language : {"CN", "EN"}) {
        SettingManager::instance()->setLanguage(QLatin1String(language));
        PromptDialog dialog;
        ok &= gallery.shoot(&dialog, QStringLiteral("PromptDialog_%1_%2").arg(QLatin1String(language), lang));
    }
    return ok;
}

bool shootToolTip(GalleryWriter& gallery, const QString& lang) {
    ToolTipWidegt tip;
    bool ok = gallery.shoot(&tip, QStringLiteral("ToolTipWidegt_unidentified_%1").arg(lang));
    tip.setText(QCoreApplication::translate("PCCheckWidget", "unqualified"));
    ok &= gallery.shoot(&tip, QStringLiteral("ToolTipWidegt_unqualified_%1").arg(lang));
    return ok;
}

bool shootUsbHint(GalleryWriter& gallery, const QString& lang) {
    USBHintWidget hint;
    return gallery.shoot(&hint, QStringLiteral("USBHintWidget_%1").arg(lang));
}

// Pages are translucent; in the program they lie on the main window's ground.
bool shootWelcomePage(GalleryWriter& gallery, const QString& lang) {
    QWidget ground;
    ground.setObjectName(QStringLiteral("galleryPage"));
    ground.setStyleSheet(QStringLiteral("QWidget#galleryPage{background-color: rgb(23,25,29);}"));
    ground.setFixedSize(NoviceGuideP0::kWidth, NoviceGuideP0::kHeight);
    new NoviceGuideP0(&ground);
    return gallery.shoot(&ground, QStringLiteral("NoviceGuideP0_%1").arg(lang));
}

bool shootConnectionPage(GalleryWriter& gallery, const QString& lang) {
    bool ok = true;
    for (int mode : {0, 1}) {
        SettingManager::instance()->setMode(mode);
        QWidget ground;
        ground.setObjectName(QStringLiteral("galleryPage"));
        ground.setStyleSheet(QStringLiteral("QWidget#galleryPage{background-color: rgb(23,25,29);}"));
        ground.setFixedSize(NoviceGuideP3::kWidth, NoviceGuideP3::kHeight);
        auto* page = new NoviceGuideP3(&ground);
        page->WidgetActive(NoviceGuideP3::kPageIndex);
        const QString way = mode == 0 ? QStringLiteral("wireless") : QStringLiteral("tethered");
        ok &= gallery.shoot(&ground, QStringLiteral("NoviceGuideP3_%1_%2").arg(way, lang));
    }
    return ok;
}

// The PC check asks the comparison service of beamdesk.ini; the gallery points it at
// a local port nothing listens on, so the shot shows this PC's own ratings.
bool shootPcCheckPage(GalleryWriter& gallery, const QString& lang) {
    SettingManager::instance()->setCompareServer(QStringLiteral("http://127.0.0.1:9"));
    SettingManager::instance()->setCkDriverVersion(0);
    QWidget ground;
    ground.setObjectName(QStringLiteral("galleryPage"));
    ground.setStyleSheet(QStringLiteral("QWidget#galleryPage{background-color: rgb(23,25,29);}"));
    ground.setFixedSize(PCCheckWidget::kWidth, PCCheckWidget::kHeight);
    new PCCheckWidget(&ground);
    return gallery.shoot(&ground, QStringLiteral("PCCheckWidget_%1").arg(lang));
}

// The SteamVR page as it opens: the first check running behind its animation (the shot
// is taken before the check itself runs, so the gallery never touches SteamVR).
bool shootSteamVRPage(GalleryWriter& gallery, const QString& lang) {
    QWidget ground;
    ground.setObjectName(QStringLiteral("galleryPage"));
    ground.setStyleSheet(QStringLiteral("QWidget#galleryPage{background-color: rgb(23,25,29);}"));
    ground.setFixedSize(NoviceGuideP2::kWidth, NoviceGuideP2::kHeight);
    auto* page = new NoviceGuideP2(&ground);
    page->WidgetActive(NoviceGuideP2::kPageIndex);
    return gallery.shoot(&ground, QStringLiteral("NoviceGuideP2_checking_%1").arg(lang));
}

bool shootSwitches(GalleryWriter& gallery) {
    const struct {
        const char* name;
        SwitchButton::ButtonStyle style;
    } styles[] = {{"rect", SwitchButton::ButtonStyle_Rect},
                  {"circlein", SwitchButton::ButtonStyle_CircleIn},
                  {"circleout", SwitchButton::ButtonStyle_CircleOut}};
    bool ok = true;
    for (const auto& s : styles) {
        for (bool on : {false, true}) {
            SwitchButton button;
            button.resize(84, 32);
            button.setButtonStyle(s.style);
            button.setChecked(on);
            ok &= gallery.shoot(&button,
                                QStringLiteral("SwitchButton_%1_%2")
                                    .arg(QLatin1String(s.name), on ? QStringLiteral("on") : QStringLiteral("off")));
        }
    }
    return ok;
}

// The settings page over a main-window-sized ground; its update check goes to a local port
// nothing listens on, so the version button shows its "no answer" look.
bool shootSettingsPage(GalleryWriter& gallery, const QString& lang) {
    SettingManager::instance()->setServerIp(QStringLiteral("http://127.0.0.1:9"));
    QWidget ground;
    ground.setObjectName(QStringLiteral("galleryPage"));
    ground.setStyleSheet(QStringLiteral("QWidget#galleryPage{background-color: rgb(23,25,29);}"));
    ground.setFixedSize(SettingWidget::kWidth, SettingWidget::kHeight);
    auto* page = new SettingWidget(&ground);
    page->showPage();
    return gallery.shoot(&ground, QStringLiteral("SettingWidget_%1").arg(lang));
}

// The device page as the guide stack shows it (its upper 788 x 528), without and with a
// headset. Its headset link announces the PC, so these shots are only taken inside a
// network of the gallery's own.
bool shootDevicePage(GalleryWriter& gallery, const QString& lang) {
    bool ok = true;
    for (const bool connected : {false, true}) {
        QWidget ground;
        ground.setObjectName(QStringLiteral("galleryPage"));
        ground.setStyleSheet(QStringLiteral("QWidget#galleryPage{background-color: rgb(23,25,29);}"));
        ground.setFixedSize(788, 528);
        auto* page = new EquipmentWidget(&ground);
        page->WidgetActive(EquipmentWidget::kPageIndex);
        ClientInfo info;
        info.name = QStringLiteral("Arda-7");
        info.hmdType = 3;
        info.hmdBattery = 80;
        info.leftConnected = info.rightConnected = true;
        info.leftBattery = 4;
        info.rightBattery = 2;
        page->UpdateDeviceView(connected, info);
        ok &= gallery.shoot(&ground,
                            QStringLiteral("EquipmentWidget_%1_%2")
                                .arg(connected ? QStringLiteral("connected") : QStringLiteral("unconnected"), lang));
    }
    return ok;
}

// The settings file of the shots lives in a folder of its own, so the gallery never
// changes the program folder's beamdesk.ini; the skins are copied beside it.
bool prepareFolder(const QString& programFolder, const QString& folder) {
    const QString skins = QStringLiteral("/Skins/default");
    if (!QDir().mkpath(folder + skins)) return false;
    const QDir source(programFolder + skins);
    for (const QString& name : source.entryList(QDir::Files)) {
        QFile::remove(folder + skins + '/' + name);
        if (!QFile::copy(source.filePath(name), folder + skins + '/' + name)) return false;
    }
    return true;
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

    GalleryWriter gallery(out);
    bool ok = shootSwitches(gallery);
    for (const char* lang : {"en", "zh"}) {
        auto translator = std::make_unique<QTranslator>();
        const QString qm = programFolder + QStringLiteral("/translations/veltserver_%1.qm").arg(QLatin1String(lang));
        if (!translator->load(qm)) {
            std::fprintf(stderr, "gallery: cannot load %s\n", qPrintable(qm));
            return 1;
        }
        QCoreApplication::installTranslator(translator.get());
        const QString suffix = QLatin1String(lang);
        ok &= shootPrompts(gallery, suffix);
        ok &= shootAgreement(gallery, suffix);
        ok &= shootToolTip(gallery, suffix);
        ok &= shootUsbHint(gallery, suffix);
        ok &= shootWelcomePage(gallery, suffix);
        ok &= shootConnectionPage(gallery, suffix);
        ok &= shootPcCheckPage(gallery, suffix);
        ok &= shootSteamVRPage(gallery, suffix);
        ok &= shootSettingsPage(gallery, suffix);
        if (privateNetwork) ok &= shootDevicePage(gallery, suffix);
        QCoreApplication::removeTranslator(translator.get());
    }
    QDir(work).removeRecursively();
    return ok ? 0 : 1;
}
