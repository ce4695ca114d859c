// The PC-check page: the summary sentence, the rows and warning mark, the agreement
// line by language, the agreement gate, the level tooltip and the old-driver prompt.
// The comparison lists are asked of a closed loopback port, so nothing leaves the host.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/ToolTipWidegt.h"
#include "CommonClasses/lumStyleLabels.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/PCCheckWidget.h"
#include "plat/system/gpu_driver.h"
#include "process.h"
#include "services/SettingManager.h"
#include "temp_dir.h"
#include "widget_env.h"

namespace {

// The tests build PCCheckWidget pages after preparing what the page reads while it is constructed:
// settings, translator and driver version file. They then compare its labels, marks, tooltip and
// prompts with each other or with a table. The levels found on the host are not fixed, so a test
// either checks that the parts agree or sets a level itself. Settings and the version file path
// are shared by the whole process, which is why the fixture sets them before and clears the path
// after each test.
class PcCheckPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SettingManager::instance()->setCompareServer(
            QStringLiteral("http://127.0.0.1:%1").arg(testsupport::free_tcp_port()));
        // Zero switches the old-driver offer off, so that prompt cannot get in the way of tests
        // about other parts; the prompt test turns it on itself.
        SettingManager::instance()->setCkDriverVersion(0);
    }
    // A path set by a test points into its temporary folder, which goes away with the fixture, so
    // it must not stay set for the next test.
    void TearDown() override { plat::system::set_nvidia_version_file(""); }

    QApplication* app = desktest::widgetApplication();
    testsupport::TempDir dir;
    desktest::ScopedAppDir appDir{dir.path()};
};

// The operating system is judged first: levels 0 and 1 give the same sentence even with 3 for all
// the rest. Then graphics decides: {2, 0, 3, 1} is reported as an unknown card whatever the memory
// level is. Level 4 throughout earns the same praise as level 3. The function is static, so no
// page is needed.
TEST(PcCheckSummary, FirstMatchingRuleWins) {
    const struct {
        int os, graphics, cpu, memory;
        const char* key;
    } cases[] = {
        {1, 3, 3, 3, "Sorry, only Windows10 and above operating systems are supported at present"},
        {0, 3, 3, 3, "Sorry, only Windows10 and above operating systems are supported at present"},
        {2, 0, 3, 1, "Unable to identify the graphics card model, you can try the streaming effect"},
        {2, 1, 3, 3, "Note that your PC configuration is low! The streaming effect may be poor"},
        {2, 2, 2, 1, "Your PC is just above he passing line! Streaming effect may not be good"},
        {2, 3, 3, 3, "Congratulations, your PC has strong performance and you can enjoy playing VR games"},
        {4, 4, 4, 4, "Congratulations, your PC has strong performance and you can enjoy playing VR games"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(PCCheckWidget::summaryKey(c.os, c.graphics, c.cpu, c.memory), c.key)
            << c.os << c.graphics << c.cpu << c.memory;
}

TEST_F(PcCheckPageTest, RowsMarksAndSummaryAgree) {
    PCCheckWidget page;
    bool anyOff = false;
    for (const char* name : {"graphicsResultLabel", "CPUResultLabel", "memoryResultLabel", "OSResultLabel"}) {
        auto* mark = page.findChild<WithToolTipLabel*>(name);
        ASSERT_NE(mark, nullptr) << name;
        EXPECT_FALSE(mark->pixmap(Qt::ReturnByValue).isNull()) << name;
        // Levels 2 and 3 meet the minimum, anything else does not. Marks of 3, 3, 2 and 1 would
        // set anyOff, and then isBelowMinimum() must be true and the warning icon shown.
        anyOff |= !(mark->level() == 2 || mark->level() == 3);
    }
    EXPECT_EQ(page.isBelowMinimum(), anyOff);
    EXPECT_EQ(page.findChild<QLabel*>("hintIconLabel")->isHidden(), !anyOff);
    EXPECT_FALSE(page.findChild<QLabel*>("hint2Label")->text().isEmpty());
    // As plain text, a character such as < in the processor's name is not read as markup.
    EXPECT_EQ(page.findChild<QLabel*>("CPUContentLabel")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(page.styleSheet().contains("checkFrame")) << "the compiled-in style sheet";
}

// Stands for a translation that has turned the agreement line's word order round.
class AgreeLastTranslator : public QTranslator {
public:
    // A null string tells Qt that this translator has no entry, so the other texts fall back to
    // their source wording. Just the word-order key gets an answer.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QLatin1String(context) == QLatin1String("PCCheckWidget") &&
            QLatin1String(source) == QLatin1String("agreement word order"))
            return QStringLiteral("agree-last");
        return QString();
    }
};

// The order goes with the wording: Japanese and Korean, while their files carry the English
// texts, read them in the English order; a translation that turns the order round gets it.
TEST_F(PcCheckPageTest, AgreementLineOrderFollowsTheWording) {
    // The language alone does not turn the line round: JP with its own file keeps the English
    // order, JP with the turned translator begins with its own first word. The two turned rows
    // differ in their beginning, so the language still matters once the order is reversed.
    const struct {
        const char* language;
        const char* qm;  // nullptr: the turned-round translation
        const char* first;
        const char* last;
    } cases[] = {{"JP", "ja", ">I agree to the </a>", ">Privacy Policy</a>"},
                 {"KO", "ko", ">I agree to the </a>", ">Privacy Policy</a>"},
                 {"EN", "en", ">I agree to the </a>", ">Privacy Policy</a>"},
                 {"CN", "zh", ">我已阅读并同意</a>", ">《隐私政策》</a>"},
                 {"JP", nullptr, ">私は</a>", ">I agree to </a>"},
                 {"KO", nullptr, ">Lumo Terms of Use</a>", ">I agree to </a>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.qm ? c.qm : " turned round"));
        SettingManager::instance()->setLanguage(c.language);
        QTranslator file;
        AgreeLastTranslator turned;
        QTranslator* translator = &turned;
        if (c.qm) {
            ASSERT_TRUE(file.load(QStringLiteral(BEAMDESK_BIN_DIR "/translations/veltserver_%1.qm").arg(c.qm)));
            translator = &file;
        }
        QCoreApplication::installTranslator(translator);
        PCCheckWidget page;
        // The page took its texts while it was built, so the translator can go before the checks
        // and does not reach the next case.
        QCoreApplication::removeTranslator(translator);
        const QString line = page.findChild<QLabel*>("checkBoxLabel")->text();
        // The line begins with the html frame; from the first "<a " on there are just the links.
        const QString body = line.mid(line.indexOf("<a "));
        // The 4 is the length of "</a>", so left(firstEnd) is exactly the first link. Comparing
        // its end leaves colour and address out of the check.
        const int firstEnd = body.indexOf("</a>") + 4;
        EXPECT_TRUE(body.left(firstEnd).endsWith(QString::fromUtf8(c.first))) << qPrintable(line);
        EXPECT_TRUE(line.endsWith(QString::fromUtf8(c.last) + "</p></body></html>")) << qPrintable(line);
    }
}

TEST_F(PcCheckPageTest, NextOnlyWithTheAgreementTicked) {
    PCCheckWidget page;
    QSignalSpy next(&page, &PCCheckWidget::nextButtonClicked);
    // Stays empty if no modal window was up when the timer fired, which makes the class check
    // below fail.
    QString modalClass;
    // The notice runs its own event loop; it is closed from inside that loop.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modalClass = modal->metaObject()->className();
            modal->close();
        }
    });
    // The click does not return until the notice is closed, so the timer that closes it has to be
    // queued beforehand.
    page.findChild<QPushButton*>("nextButton")->click();
    EXPECT_EQ(next.count(), 0);
    EXPECT_EQ(modalClass, "PromptDialog");

    page.findChild<QCheckBox*>("protocolCheckBox")->setChecked(true);
    // With the box ticked no notice opens, so this click needs no timer.
    page.findChild<QPushButton*>("nextButton")->click();
    EXPECT_EQ(next.count(), 1);
}

TEST_F(PcCheckPageTest, LevelTooltipExplainsOnlyMarksBelowTheMinimum) {
    PCCheckWidget page;
    auto* mark = page.findChild<WithToolTipLabel*>("graphicsResultLabel");
    auto* tip = page.findChild<ToolTipWidegt*>();
    ASSERT_NE(tip, nullptr);
    // Levels 0 and 4 share one text, while 2 and 3 meet the minimum and show no tooltip.
    const struct {
        int level;
        bool shown;
        const char* text;
    } cases[] = {{1, true, "unqualified"},
                 {4, true, "unidentifiable"},
                 {0, true, "unidentifiable"},
                 {2, false, ""},
                 {3, false, ""}};
    for (const auto& c : cases) {
        tip->hide();
        mark->setLevel(c.level);
        // Emitting from the mark makes it the sender, which is how the page's slot knows whose
        // level to explain.
        emit mark->mouseInOrOut(true);
        // This can be true though the page was never shown, because the tooltip is a window of its
        // own.
        EXPECT_EQ(tip->isVisible(), c.shown) << c.level;
        if (c.shown) {
            EXPECT_EQ(tip->text(), c.text);
        }
        emit mark->mouseInOrOut(false);
        EXPECT_FALSE(tip->isVisible()) << c.level;
    }
    // Called without one of the marks as sender: nothing happens.
    tip->hide();
    page.onLabelEnterOrLeave(true);
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(PcCheckPageTest, OldDriverPromptOnlyWhenAskedAndNeeded) {
    dir.write("nvidia_version", "460.89");
    // The prompt needs both conditions: the setting at 1 and a version file with an old driver.
    // 460.89 counts as old; a missing file counts as no driver to complain about.
    const struct {
        int ckDriverVersion;
        const char* versionFile;
        bool prompt;
    } cases[] = {{1, "nvidia_version", true}, {0, "nvidia_version", false}, {1, "no_nvidia", false}};
    for (const auto& c : cases) {
        SettingManager::instance()->setCkDriverVersion(c.ckDriverVersion);
        plat::system::set_nvidia_version_file(dir.file(c.versionFile));
        // The driver is checked during construction, so the setting and the file path have to be
        // in place before this line.
        PCCheckWidget page;
        auto* prompt = page.findChild<PromptWidget*>();
        EXPECT_EQ(prompt != nullptr && prompt->isVisibleTo(&page), c.prompt) << c.ckDriverVersion << c.versionFile;
        if (!prompt) continue;
        EXPECT_EQ(prompt->findChild<QLabel*>("lbTitle")->text(), "detect graphics dirver");
        EXPECT_FALSE(prompt->findChild<QPushButton*>("btnCancel")->isHidden());
        prompt->findChild<QPushButton*>("btnCancel")->click();
        EXPECT_EQ(SettingManager::instance()->getCkDriverVersion(), 0) << "closing it stops later offers";
    }
}

}  // namespace
