// What the user sees of the program's own skins and translations: pictures where the skin
// gives them, link colours from the skin, the SteamVR logo in the room its wording leaves,
// and a prompt panel that holds its hint.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTranslator>

#include "../../../tools/gallery/TextFit.h"
#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/lumBaseWidget.h"
#include "Forms/Common/WordGapIcon.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP3.h"
#include "Forms/SettingWidget/SettingWidget.h"
#include "services/SettingManager.h"
#include "temp_dir.h"
#include "widget_env.h"

namespace {

using desktest::qs;

// A test folder with the program's skins, so windows look as they do for the user.
class LookTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString skins = QStringLiteral(BEAMDESK_BIN_DIR "/Skins/default");
        QDir().mkpath(qs(dir.file("Skins/default")));
        for (const QString& name : QDir(skins).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(skins + '/' + name, qs(dir.file("Skins/default/" + name.toStdString()))));
        SettingManager::instance()->setServerIp("http://127.0.0.1:9");
    }
    static int pixelsLike(const QImage& image, QRgb colour, int tolerance) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                    std::abs(qBlue(p) - qBlue(colour)) <= tolerance && qAlpha(p) > 0)
                    ++count;
            }
        return count;
    }

    QApplication* app = desktest::widgetApplication();
    testsupport::TempDir dir;
    desktest::ScopedAppDir appDir{dir.path()};
};

// The device page's three "change this" buttons are drawn by the skin alone.
TEST_F(LookTest, TheDevicePagesChangeButtonsShowAPicture) {
    QWidget page;
    page.setObjectName("EquipmentWidget");
    lumBaseWidget::loadSkin(&page, "default");
    for (const char* name : {"btnDisplayMode", "btnControllerMode", "btnMic"}) {
        auto* button = new QPushButton(&page);
        button->setObjectName(name);
        button->setFlat(true);
        button->setFixedSize(20, 20);
    }
    for (auto* button : page.findChildren<QPushButton*>()) {
        // A picture, not the page's plain ground: several colours.
        const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
        EXPECT_GE(colours.size(), 3) << qPrintable(button->objectName());
    }
}

// "Which one suits my game?" in the skin's link colour, not the platform's blue.
TEST_F(LookTest, TheSettingsLinkTakesTheSkinsColour) {
    QWidget window;
    window.resize(800, 600);
    SettingWidget page(&window);
    auto* link = page.findChild<QLabel*>("lbCtrlRecommend");
    ASSERT_NE(link, nullptr);
    link->ensurePolished();
    const QImage shot = link->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(pixelsLike(shot, qRgb(0xA4, 0x93, 0xFF), 8), 20);
    EXPECT_EQ(pixelsLike(shot, qRgb(0, 0, 255), 60), 0);
}

// In every language the logo lies in the blanks its wording leaves between the words.
TEST_F(LookTest, TheSteamVRLogoSitsInTheGapOfItsWording) {
    const struct {
        const char* qm;
        const char* language;
    } cases[] = {{"en", "EN"}, {"zh", "CN"}, {"ja", "JP"}, {"ko", "KO"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qm);
        SettingManager::instance()->setLanguage(c.language);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(BEAMDESK_BIN_DIR "/translations/veltserver_%1.qm").arg(c.qm)));
        QCoreApplication::installTranslator(&translator);
        NoviceGuideP3 page;
        QCoreApplication::removeTranslator(&translator);
        const QLabel* step = page.findChild<QLabel*>("lbsub2_1");
        const QWidget* logo = page.findChild<QPushButton*>("btnSteamVRLogo");
        ASSERT_TRUE(logo->isVisibleTo(&page));
        const QString text = step->text();
        int start = 0;
        while (start < text.size() && !(text[start].isSpace() && text.mid(start, 3).trimmed().isEmpty())) ++start;
        int end = start;
        while (end < text.size() && text[end].isSpace()) ++end;
        ASSERT_LT(start, text.size()) << "the wording leaves room for the logo";
        const QFontMetrics metrics(step->font());
        const int wordsEnd = step->x() + metrics.horizontalAdvance(text.left(start));
        const int wordsAgain = step->x() + metrics.horizontalAdvance(text.left(end));
        EXPECT_GE(logo->x(), wordsEnd);
        EXPECT_LE(logo->x() + logo->width(), wordsAgain);
        const int logoMiddle = logo->y() + logo->height() / 2;
        EXPECT_GE(logoMiddle, step->y()) << "on the first line";
        EXPECT_LE(logoMiddle, step->y() + metrics.height());
    }
    // Wording without room for it: the logo is not laid over the words.
    QWidget card;
    auto* words = new QLabel("Step 2", &card);
    words->setGeometry(10, 10, 200, 40);
    auto* logo = new QPushButton(&card);
    logo->resize(24, 24);
    placeInWordGap(logo, words);
    EXPECT_FALSE(logo->isVisibleTo(&card));
}

// A hint longer than the picture's panel (a long file path) gets the room it needs.
TEST_F(LookTest, APromptPanelHoldsALongHint) {
    QWidget window;
    window.setFixedSize(800, 600);
    auto* prompt = new PromptWidget(&window, 0);
    prompt->setTitle("Settings not saved");
    prompt->setHint("Could not write /home/somebody/a/rather/long/folder/name/of/the/program/driver/bin/win64/"
                    "HLXPlugin.ini. Check that the file and its folder are writable, then try again.");
    prompt->showPrompt(false, PromptWidget::ConfirmPurple, PromptWidget::PictureErrorSmall);
    window.show();
    QApplication::processEvents();
    const QStringList problems = textfit::problems(&window);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    // A short hint afterwards: the panel has the picture's own height again.
    prompt->setHint("Short.");
    prompt->showPrompt(false, PromptWidget::ConfirmPurple, PromptWidget::PictureErrorSmall);
    EXPECT_EQ(prompt->findChild<QWidget*>("wgtPrompt")->height(), 274);
}

}  // namespace
