#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "../network/http_server.h"
#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/SwitchButton.h"
#include "Forms/SettingWidget/SettingWidget.h"
#include "plat/ini_file.h"
#include "services/SettingManager.h"
#include "temp_dir.h"
#include "widget_env.h"

namespace {

using desktest::qs;

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktest::widgetApplication();
        // The automatic update check goes to a closed loopback port: it ends at once, nothing leaves.
        SettingManager::instance()->setServerIp("http://127.0.0.1:9");
        parent.resize(800, 600);
        parent.show();  // the page's visibility is only its own while its window is shown
    }
    void TearDown() override { page.reset(); }

    SettingWidget& open() {
        page = std::make_unique<SettingWidget>(&parent);
        page->showPage();
        return *page;
    }
    // Searched under the page's own ground, so a prompt's equally named buttons are never taken.
    QAbstractButton* button(const char* name) const {
        return page->findChild<QWidget*>("widget_BG")->findChild<QAbstractButton*>(name);
    }
    // Values the setters would correct are written as a hand-edited file would hold them.
    static void storePlugin(const std::vector<std::tuple<const char*, const char*, int>>& values) {
        const QString path = SettingManager::pluginIniPath();
        QDir().mkpath(QFileInfo(path).path());
        plat::IniFile file(path.toStdString());
        file.load();
        for (const auto& [section, key, value] : values) file.set_int(section, key, value);
        ASSERT_TRUE(file.save());
    }
    QSlider* slider() const { return page->findChild<QSlider*>("slAudioLatency"); }
    QLabel* latencyLabel() const { return page->findChild<QLabel*>("lbLatencyValue"); }
    std::string plugin(const char* section, const char* key) const {
        plat::IniFile file(SettingManager::pluginIniPath().toStdString());
        file.load();
        return file.value(section, key).value_or("<none>");
    }
    std::string desk(const char* key) const {
        plat::IniFile file(SettingManager::deskIniPath().toStdString());
        file.load();
        return file.value("General", key).value_or("<none>");
    }
    bool waitFor(const std::function<bool()>& condition) {
        // Bound: the update check gives up after its own 5 s; 40 s only guards a hang.
        for (int i = 0; i < 4000 && !condition(); ++i) QTest::qWait(10);
        return condition();
    }

    QApplication* app = desktest::widgetApplication();  // before the first widget below
    testsupport::TempDir dir;
    desktest::ScopedAppDir appDir{dir.path()};
    QWidget parent;
    std::unique_ptr<SettingWidget> page;
};

TEST_F(SettingsPageTest, ControlsShowTheStoredValues) {
    const struct {
        int eyeWidth;
        const char* display;
        int fps;
        const char* rate;
        int controller;
        const char* controllerButton;
        int latency;
        const char* latencyText;
    } cases[] = {
        {3000, "btnDPHigh", 60, "btn72Hz", 5, "btnCtrlTouchPad", 150, "100ms"},
        {2000, "btnDPLow", 90, "btn90Hz", 0, "btnCtrlStandard", 10, "10ms"},
        {1920, "btnDPStandard", 72, "btn72Hz", 1, "btnCtrlJoystick", -20, "0ms"},
        {1664, "btnDPLow", 72, "btn72Hz", 2, "btnCtrlTouchPad", 0, "0ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        storePlugin({{"session", "eyeWidth", c.eyeWidth},
                     {"session", "fps", c.fps},
                     {"LUMO", "controllertype", c.controller},
                     {"LUMO", "AudioDelayTime", c.latency}});
        open();
        EXPECT_TRUE(button(c.display)->isChecked());
        EXPECT_TRUE(button(c.rate)->isChecked());
        EXPECT_TRUE(button(c.controllerButton)->isChecked());
        EXPECT_EQ(latencyLabel()->text().toStdString(), c.latencyText);
        EXPECT_FALSE(button("btnConfirm")->isEnabled()) << "nothing chosen yet";
    }
}

TEST_F(SettingsPageTest, LanguageButtonFollowsTheStoredTextExactly) {
    const struct {
        const char* stored;
        const char* checked;  // nullptr: none
    } cases[] = {{"CN", "btnZH"}, {"EN", "btnEN"}, {"JP", "btnJP"}, {"KO", "btnKO"}, {"cn", nullptr}, {"DE", nullptr}};
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SettingManager::instance()->setLanguage(c.stored);
        page->showPage();  // the same page: a button checked by an earlier showing must not stay
        for (const char* name : {"btnZH", "btnEN", "btnJP", "btnKO"})
            EXPECT_EQ(button(name)->isChecked(), c.checked && std::string(name) == c.checked) << name;
    }
    // No button checked and no language clicked: the fallback is written, without a language prompt.
    QTest::mouseClick(button("btnDPLow"), Qt::LeftButton);
    QTest::mouseClick(button("btnConfirm"), Qt::LeftButton);
    EXPECT_EQ(desk("language"), "CN");
    auto* prompt = page->findChild<PromptWidget*>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->findChild<QLabel*>("lbHint")->text().toStdString(),
              "Settings will be active after restart steamvr");
}

TEST_F(SettingsPageTest, ConfirmWritesTheDisplayTable) {
    const struct {
        const char* display;
        const char* rate;
        const char* bitrate;
        const char* maxBitrate;
        const char* eyeWidth;
        const char* gop;
        const char* fps;
    } cases[] = {
        {"btnDPLow", "btn90Hz", "8000000", "12000000", "1664", "4", "90"},
        {"btnDPStandard", "btn72Hz", "40000000", "50000000", "1920", "4", "72"},
        {"btnDPHigh", "btn72Hz", "40000000", "50000000", "2560", "36", "72"},
        {"btnDPHigh", "btn90Hz", "50000000", "60000000", "2560", "36", "90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + c.rate);
        open();
        QTest::mouseClick(button(c.display), Qt::LeftButton);
        QTest::mouseClick(button(c.rate), Qt::LeftButton);
        ASSERT_TRUE(button("btnConfirm")->isEnabled());
        QTest::mouseClick(button("btnConfirm"), Qt::LeftButton);
        EXPECT_EQ(plugin("codec", "bitrate"), c.bitrate);
        EXPECT_EQ(plugin("codec", "maxBitrate"), c.maxBitrate);
        EXPECT_EQ(plugin("session", "eyeWidth"), c.eyeWidth);
        EXPECT_EQ(plugin("session", "eyeHeight"), c.eyeWidth);
        EXPECT_EQ(plugin("LUMO", "codegop"), c.gop);
        EXPECT_EQ(plugin("session", "fps"), c.fps);
    }
}

TEST_F(SettingsPageTest, ConfirmWritesTheOtherChoicesAndTheClampedLatency) {
    storePlugin({{"LUMO", "AudioDelayTime", 150}, {"LUMO", "controllertype", 5}, {"session", "fps", 60}});
    open();
    QSignalSpy updates(page.get(), &SettingWidget::settingUpdate);
    page->findChild<SwitchButton*>("wgtSwitch")->setChecked(true);
    QTest::mouseClick(button("btnConfirm"), Qt::LeftButton);
    EXPECT_EQ(plugin("LUMO", "AudioDelayTime"), "100");
    EXPECT_EQ(plugin("LUMO", "controllertype"), "2");
    EXPECT_EQ(plugin("LUMO", "MicWork"), "1");
    EXPECT_EQ(plugin("session", "fps"), "72");
    // Only the microphone changed: no prompt shows, the page closes and says so.
    auto* prompt = page->findChild<PromptWidget*>();
    EXPECT_TRUE(prompt == nullptr || !prompt->isVisible());
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(updates.count(), 1);
}

TEST_F(SettingsPageTest, PromptSaysWhichRestartTheChangeNeeds) {
    const struct {
        std::vector<const char*> clicks;
        const char* message;
    } cases[] = {
        {{"btnDPHigh", "btnEN"}, "Settings will be active after restart exe and steamvr"},
        {{"btnKO"}, "Settings will be active after restart exe"},
        {{"btnKO"}, "Settings will be active after restart exe"},  // the checked button counts as a change
        {{"btnCtrlJoystick"}, "Settings will be active after restart steamvr"},
    };
    SettingManager::instance()->setLanguage("EN");
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        page->showPage();
        QSignalSpy closed(page.get(), &SettingWidget::settingUpdate);
        for (const char* name : c.clicks) QTest::mouseClick(button(name), Qt::LeftButton);
        QTest::mouseClick(button("btnConfirm"), Qt::LeftButton);
        auto prompts = page->findChildren<PromptWidget*>();
        ASSERT_EQ(prompts.size(), 1) << "the prompt is reused";
        EXPECT_EQ(prompts[0]->findChild<QLabel*>("lbHint")->text().toStdString(), c.message);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_TRUE(page->isVisible()) << "the page stays under the prompt";
        QTest::mouseClick(prompts[0]->findChild<QAbstractButton*>("btnConfirm"), Qt::LeftButton);
        EXPECT_FALSE(page->isVisible());
    }
}

TEST_F(SettingsPageTest, CancelAndEscapeWriteNothingAndTheNextShowingReloads) {
    open();
    const std::string before = desk("language") + plugin("session", "eyeWidth");
    for (int way = 0; way < 2; ++way) {
        page->showPage();
        QTest::mouseClick(button("btnDPHigh"), Qt::LeftButton);
        QTest::mouseClick(button("btnJP"), Qt::LeftButton);
        if (way == 0)
            QTest::mouseClick(button("btnCancel"), Qt::LeftButton);
        else
            QTest::keyClick(page.get(), Qt::Key_Escape);
        EXPECT_FALSE(page->isVisible());
        EXPECT_EQ(desk("language") + plugin("session", "eyeWidth"), before);
        page->showPage();
        EXPECT_TRUE(button("btnDPStandard")->isChecked());
        EXPECT_TRUE(button("btnZH")->isChecked());
        EXPECT_FALSE(button("btnConfirm")->isEnabled());
    }
}

TEST_F(SettingsPageTest, LatencyLabelAndShadingFollowTheirControls) {
    open();
    QSlider* s = slider();
    s->setValue(0);
    EXPECT_EQ(latencyLabel()->text().toStdString(), "0ms");
    EXPECT_EQ(latencyLabel()->x(), s->x());
    EXPECT_EQ(latencyLabel()->y(), s->y() + 22);
    s->setValue(100);
    EXPECT_EQ(latencyLabel()->text().toStdString(), "100ms");
    EXPECT_EQ(latencyLabel()->x(), s->x() + s->width() - 40);
    s->setValue(33);
    EXPECT_EQ(latencyLabel()->x(), s->x() + int(0.33f * float(s->width() - 40)));

    QWidget* top = page->findChild<QWidget*>("widgetLayerMarskTop");
    QWidget* bottom = page->findChild<QWidget*>("widgetLayerMarskBottom");
    const int end = page->findChild<QScrollArea*>("scrollArea")->verticalScrollBar()->maximum();
    ASSERT_GT(end, 6);
    const struct {
        int value;
        bool top, bottom;
    } cases[] = {{5, false, true}, {6, true, true}, {end - 1, true, true}, {end, true, false}};
    for (const auto& c : cases) {
        page->setScorllAreaStatus(c.value);
        EXPECT_EQ(top->isVisible(), c.top) << c.value;
        EXPECT_EQ(bottom->isVisible(), c.bottom) << c.value;
    }
}

TEST_F(SettingsPageTest, UpdateCheckResultsSetTheVersionButton) {
    open();
    auto* version = button("btnVersion");
    // The automatic check against the closed port ends as "no answer": nothing is known.
    ASSERT_TRUE(waitFor([&] { return version->text() != "Checking update"; }));
    EXPECT_EQ(version->text().toStdString(), "Could not check for updates");
    EXPECT_FALSE(version->isEnabled());
    EXPECT_EQ(page->findChild<QLabel*>("lbVersionNum")->text().toStdString(), "7.2.0.0");

    const struct {
        bool isLatest;
        int code;
        const char* text;
        bool enabled;
        int found;
    } cases[] = {{false, 0, "Update software", true, 1},
                 {true, 533, "Already latest", false, 0},
                 {false, 532, "Special version, go to website.", false, 0},
                 {false, 409, "Unknown param error.", false, 0},
                 {false, 999, "Could not check for updates", false, 0},
                 {false, 404, "Could not check for updates", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        QSignalSpy found(page.get(), &SettingWidget::foundNewUpdate);
        page->sltUpdateCheckFinished(c.isLatest, QString(), c.code, false);
        EXPECT_EQ(version->text().toStdString(), c.text);
        EXPECT_EQ(version->isEnabled(), c.enabled);
        EXPECT_EQ(page->findChild<QLabel*>("lbUpdate")->isVisibleTo(page.get()), c.enabled);
        EXPECT_EQ(found.count(), c.found);
    }
}

// The page's own automatic check, against a local server giving each answer the update service
// knows: what the user sees on the version button and the title bar's mark.
TEST_F(SettingsPageTest, UpdateStatesFromALocalServer) {
    const struct {
        const char* name;
        int status;
        const char* body;
        const char* text;
        bool enabled;
        int found;
    } cases[] = {
        {"newer version", 200,
         R"({"status":"ok","updateinfo":{"fittings":"BeamdeskPC","version":"7.3.0.0","platform":"K4D30",)"
         R"("url":"http://127.0.0.1/setup.exe","checkcode":"a","checkcodeB":"b"}})",
         "Update software", true, 1},
        {"latest", 200, R"({"status":"ok","errorcode":533})", "Already latest", false, 0},
        {"special version", 200, R"({"status":"fail","errorcode":532})", "Special version, go to website.", false, 0},
        {"unknown parameter", 200, R"({"status":"fail","errorcode":409})", "Unknown param error.", false, 0},
        {"server error", 500, R"({"status":"error"})", "Could not check for updates", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktest::HttpServer server(c.status, c.body);
        ASSERT_TRUE(server.ready());
        SettingManager::instance()->setServerIp(QString::fromStdString(server.base()));
        page.reset();
        page = std::make_unique<SettingWidget>(&parent);
        auto* version = button("btnVersion");
        const auto checkEnded = [&] { return version->text() != "Checking update"; };
        // Creating the page runs one check and showing it another; the first one's answer is
        // taken before counting, so the count is the shown page's check alone.
        ASSERT_TRUE(waitFor(checkEnded));
        QSignalSpy found(page.get(), &SettingWidget::foundNewUpdate);
        page->showPage();
        ASSERT_EQ(version->text().toStdString(), "Checking update");
        ASSERT_TRUE(waitFor(checkEnded));
        EXPECT_EQ(version->text().toStdString(), c.text);
        EXPECT_EQ(version->isEnabled(), c.enabled);
        EXPECT_EQ(page->findChild<QLabel*>("lbUpdate")->isVisibleTo(page.get()), c.enabled);
        EXPECT_EQ(found.count(), c.found);
        EXPECT_FALSE(server.requests().empty()) << "the look came from this server's answer";
    }
}

// One notch down with the pointer at pos of window, delivered as the application delivers a
// wheel from the mouse: to the widget under the pointer, then to its parents until one takes it.
void turnWheel(QWidget* window, QPoint pos) {
    for (QWidget* w = window->childAt(pos); w; w = w->parentWidget()) {
        const QPoint local = w->mapFrom(window, pos);
        QWheelEvent wheel(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.ignore();
        QApplication::sendEvent(w, &wheel);
        if (wheel.isAccepted() || w == window) return;
    }
}

// The user scrolls the page with the pointer resting in the middle of the groups: the wheel
// scrolls the page, the latency slider passes under the pointer, and no value changes.
TEST_F(SettingsPageTest, WheelScrollsThePageAndNeverEditsASetting) {
    storePlugin({{"LUMO", "AudioDelayTime", 30}});
    open();
    auto* area = page->findChild<QScrollArea*>("scrollArea");
    QScrollBar* scroll = area->verticalScrollBar();
    const QPoint pointer = area->viewport()->mapTo(page.get(), area->viewport()->rect().center());
    bool sliderPassed = false;
    for (int notch = 0; notch < 6; ++notch) {
        sliderPassed |= page->childAt(pointer) == slider();
        turnWheel(page.get(), pointer);
    }
    EXPECT_TRUE(sliderPassed);
    EXPECT_GT(scroll->value(), 0) << "the page scrolled";
    EXPECT_EQ(slider()->value(), 30);
    EXPECT_FALSE(button("btnConfirm")->isEnabled()) << "nothing chosen yet";
    // A real change beside it: Confirm writes, and the latency stays as it was.
    QTest::mouseClick(button("btnDPHigh"), Qt::LeftButton);
    QTest::mouseClick(button("btnConfirm"), Qt::LeftButton);
    EXPECT_EQ(plugin("session", "eyeWidth"), "2560");
    EXPECT_EQ(plugin("LUMO", "AudioDelayTime"), "30");
    // Once the user has clicked the slider it is theirs to turn.
    page->showPage();
    QApplication::setActiveWindow(&parent);
    slider()->setFocus();
    ASSERT_TRUE(slider()->hasFocus());
    QWheelEvent wheel(QPointF(5, 5), slider()->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider(), &wheel);
    EXPECT_LT(slider()->value(), 30);
}

// Opened from the title bar, whose button keeps the focus: Escape still closes the page.
TEST_F(SettingsPageTest, EscapeClosesThePageOpenedFromTheTitleBar) {
    auto* settingsButton = new QPushButton(&parent);
    settingsButton->setFocusPolicy(Qt::StrongFocus);
    QApplication::setActiveWindow(&parent);
    settingsButton->setFocus();
    page = std::make_unique<SettingWidget>(&parent);
    QObject::connect(settingsButton, &QPushButton::clicked, page.get(), &SettingWidget::showPage);
    QTest::mouseClick(settingsButton, Qt::LeftButton);
    ASSERT_TRUE(page->isVisible());
    QWidget* keys = parent.focusWidget() ? parent.focusWidget() : &parent;
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_FALSE(page->isVisible());
}

// An update server that takes the request and never answers: showing the page again and
// Confirm never wait for it (its own time-out is 5 s).
TEST_F(SettingsPageTest, AnUnansweredUpdateCheckNeverHoldsTheWindow) {
    desktest::HttpServer server(0, "");
    ASSERT_TRUE(server.ready());
    SettingManager::instance()->setServerIp(QString::fromStdString(server.base()));
    QElapsedTimer held;
    held.start();
    open();
    page->close();
    page->showPage();
    QTest::mouseClick(button("btnDPHigh"), Qt::LeftButton);
    QTest::mouseClick(button("btnConfirm"), Qt::LeftButton);
    EXPECT_LT(held.elapsed(), 2500);
    EXPECT_EQ(plugin("session", "eyeWidth"), "2560");
    EXPECT_EQ(button("btnVersion")->text().toStdString(), "Checking update");
    // Shown again and left open: past its time-out the check says it got no answer.
    page->showPage();
    ASSERT_TRUE(waitFor([&] { return button("btnVersion")->text() != "Checking update"; }));
    EXPECT_EQ(button("btnVersion")->text().toStdString(), "Could not check for updates");
}

// A check whose page has closed before the answer: the answer changes nothing. A second
// page asked after it is the witness that answers of that server have come in meanwhile.
TEST_F(SettingsPageTest, AnAnswerAfterThePageClosedIsDropped) {
    desktest::HttpServer server(200,
                                R"({"status":"ok","updateinfo":{"fittings":"BeamdeskPC","version":"7.3.0.0",)"
                                R"("platform":"K4D30","url":"http://127.0.0.1/setup.exe"}})");
    ASSERT_TRUE(server.ready());
    SettingManager::instance()->setServerIp(QString::fromStdString(server.base()));
    page = std::make_unique<SettingWidget>(&parent);
    auto* version = button("btnVersion");
    ASSERT_TRUE(waitFor([&] { return version->text() != "Checking update"; })) << "the check of the built page";
    QSignalSpy found(page.get(), &SettingWidget::foundNewUpdate);
    page->showPage();
    QApplication::processEvents();  // the question is on its way
    page->close();
    SettingWidget witness(&parent);
    auto* witnessVersion = witness.findChild<QWidget*>("widget_BG")->findChild<QAbstractButton*>("btnVersion");
    ASSERT_TRUE(waitFor([&] { return witnessVersion->text() != "Checking update"; }));
    EXPECT_EQ(witnessVersion->text().toStdString(), "Update software");
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(version->text().toStdString(), "Checking update");
}

QStringList gWarnings;
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type >= QtWarningMsg) gWarnings << text;
}

// HLXPlugin.ini cannot be replaced (here: it stands for a file of a read-only file system,
// which stops root as well): Confirm says that it could not save and where, the page stays
// open, and the log says why.
TEST_F(SettingsPageTest, ASaveThatFailsSaysSoAndKeepsThePageOpen) {
    const QString plugin = SettingManager::pluginIniPath();
    QDir().mkpath(QFileInfo(plugin).path());
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/version"), plugin));
    open();
    QTest::mouseClick(button("btnDPHigh"), Qt::LeftButton);
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    QTest::mouseClick(button("btnConfirm"), Qt::LeftButton);
    qInstallMessageHandler(previous);
    auto* prompt = page->findChild<PromptWidget*>();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->findChild<QLabel*>("lbTitle")->text().toStdString(), "Settings not saved");
    EXPECT_TRUE(prompt->findChild<QLabel*>("lbHint")->text().contains(QDir::toNativeSeparators(plugin)));
    EXPECT_TRUE(gWarnings.filter(plugin).size() > 0) << gWarnings.join('\n').toStdString();
    QTest::mouseClick(prompt->findChild<QAbstractButton*>("btnConfirm"), Qt::LeftButton);
    EXPECT_TRUE(page->isVisible()) << "the page stays for another try";
    EXPECT_TRUE(button("btnConfirm")->isEnabled());
}

}  // namespace
