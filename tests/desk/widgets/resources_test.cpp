// The compiled-in tree and the translations: every picture a window names loads, the
// spinner animates, and the built translations give every language real wording.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTranslator>

#include "CommonClasses/lumResources.h"
#include "widget_env.h"

namespace {

// Fixture shared by the tests below. It holds no state of its own: SetUp prepares the process
// before each test, and each test then reads the pictures, the style sheet or the translations
// directly.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to come first, since Qt does not allow a QPixmap to be built
        // before a QGuiApplication exists, and the picture tests build many.
        desktest::widgetApplication();
        lumEnsureResources();
    }
};

// Names as the windows and skins write them, some without their ".png".
const char* const kPictures[] = {
    "icon_16.png",
    "icon_32.png",
    "icon_48.png",
    "icon_256.png",
    "icon_16.ico",
    "icon_32.ico",
    "icon_48.ico",
    "icon_256.ico",
    "bg.png",
    "bg_1.png",
    "bg_2.png",
    "bg_3.png",
    "bg_4.png",
    "bg_5.png",
    "bg_6.png",
    "bg_7.png",
    "bg_8.png",
    "bg_9.png",
    "bg_10.png",
    "bg_11.png",
    "promptbackground.png",
    "tooltipbackground",
    "tooltipbackground.png",
    "text_bg.png",
    "layer_mask.png",
    "layer_mask_top.png",
    "dialog_icon_hea_body_error_big.png",
    "dialog_icon_hea_body_error_small.png",
    "dialog_icon_hea_body_ok.png",
    "dialog_icon_hea_body_warning_yellow_big.png",
    "dialog_icon_hea_body_warning_yellow_small.png",
    "dialog_icon_hea_body_warning_purple.png",
    "accord",
    "inconformity",
    "rightarrow",
    "checkbox_unchecked",
    "checkbox_checked",
    "warning.png",
    "ic_connected.png",
    "ic_unconnected.png",
    "bt_retest_disable.png",
    "bt_retest_normal.png",
    "bt_retest_hover.png",
    "bt_retest_press.png",
    "select_box_1.png",
    "select_box_2.png",
    "icon_arrow3_hover.png",
    "icon_arrow3_noraml.png",
    "icon_arrow3_press.png",
    "image.png",
    "image_mk3.png",
    "wireless_image1.png",
    "wireless_image2.png",
    "tethered_image.png",
    "wireless_connected_mk3.png",
    "wireless_unconnected_mk3.png",
    "tethered_connected_mk3.png",
    "tethered_unconnected_mk3.png",
    "HMD2.png",
    "HMD_mk3.png",
    "VR_1.png",
    "VR_2.png",
    "controller_left1.png",
    "controller_left2.png",
    "controller_right1.png",
    "controller_right2.png",
    "controller_left_con_mk3.png",
    "controller_left_unc_mk3.png",
    "controller_right_con_mk3.png",
    "controller_right_unc_mk3.png",
    "battery1.png",
    "battery2.png",
    "battery3.png",
    "battery4.png",
    "battery5.png",
    "pc.png",
    "usb_hmd.png",
    "usb_pc.png",
    "wireless_stream.png",
    "tethered_stream.png",
    "icon_runtime.png",
    "update_dot.png",
    "arrow_left.png",
    "arrow_right.png",
    "arrow_down.png",
    "bt_close_normal.png",
    "bt_close_hover.png",
    "bt_close_press.png",
    "bt_min_normal.png",
    "bt_min_hover.png",
    "bt_min_press.png",
    "bt_setting_normal.png",
    "bt_setting_hover.png",
    "bt_setting_press.png",
    "bt_help_normal.png",
    "bt_help_hover.png",
    "bt_help_press.png",
};

TEST_F(ResourcesTest, EveryPictureLoads) {
    for (const char* name : kPictures) {
        // The name is joined on as it stands, so "accord" asks for
        // ":/VeltServer/resources/accord". When no entry has that exact name, Qt tries the
        // suffixes of the image formats it can read.
        const QString path = QStringLiteral(":/VeltServer/resources/") + QLatin1String(name);
        const QPixmap picture(path);
        // An expectation, not an assertion, so one run names all the pictures that fail. A null
        // picture turns into an image of 0 by 0, the loops below do not run, and the drawn check
        // fails for it too.
        EXPECT_FALSE(picture.isNull()) << name;
        // Not a blank: some pixel is drawn.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        bool drawn = false;
        // Both loops stop at the first pixel with alpha above 0. An opaque picture therefore
        // passes at pixel (0, 0), and only a fully transparent one is scanned to its end.
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << name;
    }
    EXPECT_FALSE(QIcon(":/VeltServer/resources/icon_48.png").isNull());
}

TEST_F(ResourcesTest, PicturesHaveTheSizeOfTheirPlace) {
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"tooltipbackground.png", {231, 36}},
                 {"promptbackground.png", {360, 176}},
                 {"wireless_connected_mk3.png", {760, 180}},
                 {"HMD_mk3.png", {69, 59}},
                 {"controller_left1.png", {20, 52}},
                 {"battery3.png", {24, 15}},
                 {"dialog_icon_hea_body_warning_purple.png", {394, 334}},
                 {"dialog_icon_hea_body_ok.png", {394, 274}},
                 {"checkbox_checked.png", {18, 18}},
                 {"warning.png", {30, 25}},
                 {"icon_256.png", {256, 256}}};
    // A picture that does not load has the size 0 by 0, so it fails here as a wrong size.
    for (const auto& c : cases)
        EXPECT_EQ(QPixmap(QStringLiteral(":/VeltServer/resources/") + c.name).size(), c.size) << c.name;
}

TEST_F(ResourcesTest, SpinnerIsAnAnimationOfSeveralDistinctFrames) {
    QImageReader reader(":/VeltServer/resources/ic_detecting.gif");
    ASSERT_TRUE(reader.canRead()) << qPrintable(reader.errorString());
    EXPECT_TRUE(reader.supportsAnimation());
    EXPECT_GE(reader.imageCount(), 4);
    // Qt reports -1 for endless looping but also for a read error; the canRead assertion above
    // rules out the second meaning.
    EXPECT_EQ(reader.loopCount(), -1) << "loops for ever";
    QVector<QImage> frames;
    // Each read moves on to the next frame, and a null image marks the end or a frame that cannot
    // be decoded.
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) frames.push_back(frame);
    // A frame that fails to decode ends the loop early and leaves the list shorter than the
    // reported count. The test stops here then, before the frames are indexed.
    ASSERT_EQ(frames.size(), reader.imageCount());
    EXPECT_EQ(frames[0].size(), QSize(20, 20));
    // QImage compares contents, so two separate copies of the same picture would count as equal.
    EXPECT_NE(frames[0], frames[1]) << "the frames differ, so it moves";
}

TEST_F(ResourcesTest, StyleSheetIsCompiledIn) {
    QFile file(":/VeltServer/style.qss");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Plain, case-sensitive text search, not a parse of the sheet: "#282b2f" would not satisfy
    // "#282B2F".
    for (const char* rule : {"GrayS16RoundedButton#nextButton", "protocolCheckBox", "checkFrame", "#282B2F",
                             "checkLine", "WhiteS26CenterLabel", "#858A8D", "Microsoft YaHei UI"})
        EXPECT_TRUE(text.contains(QLatin1String(rule))) << rule;
}

// Looks one key up in one language's file, for example "ko" in veltserver_ko.qm. The translator is
// never installed in the application, so the lookup does not depend on the language in use. A
// missing entry comes back empty, not as the key, which is what lets the caller notice it.
QString translate(const char* language, const char* context, const char* key) {
    QTranslator translator;
    const QString qm = QStringLiteral(BEAMDESK_BIN_DIR "/translations/veltserver_%1.qm").arg(language);
    EXPECT_TRUE(translator.load(qm)) << qPrintable(qm);
    return translator.translate(context, key);
}

TEST_F(ResourcesTest, TranslationsGiveWordingInEveryLanguage) {
    // The lookup matches the key exactly, so it must carry the bell character \x07, which is what
    // C++ makes of "\a". The wording expected for it has an ordinary closing tag.
    const char* bellKey = "<a href=%1>blackScreen<\x07>";
    const struct {
        const char* language;
        const char* context;
        const char* key;
        // nullptr where any text that is not empty will do, as for "pc info" in ko. Some ja and ko
        // rows expect English wording.
        const char* wording;
    } cases[] = {
        {"en", "EquipmentWidget", bellKey, "<a href=%1>Black screen</a>"},
        {"zh", "EquipmentWidget", bellKey, "<a href=%1>黑屏</a>"},
        {"ja", "EquipmentWidget", bellKey, "<a href=%1>Black screen</a>"},
        {"ko", "SettingWidget", "<a href=%1>goto recommended<\x07>", "<a href=%1>Which one suits my game?</a>"},
        {"zh", "PromptWidget", "Confirm", "确定"},
        {"en", "PromptDialog", "用户协议", "User Agreement"},
        {"zh", "USBHintWidget", "USB connect", "USB 有线连接"},
        {"ko", "USBHintWidget", "pc info", nullptr},
        {"ja", "ToolTipWidegt", "无法识别", "Cannot be identified"},
    };
    for (const auto& c : cases) {
        const QString text = translate(c.language, c.context, c.key);
        // The wordings hold Chinese characters, so they are decoded as UTF-8 before the
        // comparison.
        if (c.wording)
            EXPECT_EQ(text, QString::fromUtf8(c.wording)) << c.language << " " << c.context;
        else
            EXPECT_FALSE(text.isEmpty()) << c.language << " " << c.key;
    }
}

}  // namespace
