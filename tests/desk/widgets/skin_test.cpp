// Skins: a window's style sheet comes from Skins/<skin>/<objectName>.skn beside the
// program, matched with letter case, and nothing at all when the file is missing.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>

#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/USBHintWidget.h"
#include "CommonClasses/lumBaseWidget.h"
#include "CommonClasses/lumSkinTool.h"
#include "temp_dir.h"
#include "widget_env.h"

using desktest::qs;

namespace {

// Each test writes its own skin files into a temporary folder and then looks them up through
// lumSkinTool or loads them through lumBaseWidget and two real windows. The fixture creates the
// application object first, because widgets cannot exist without it, and then Skins/default, which
// writeSkin fills. The application folder variable points at the temporary folder for the life of
// the fixture, so both the path functions and the windows search there. A skin has to be on disk
// before its window is built, since these windows have their sheet right after construction.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktest::widgetApplication();
        QDir().mkpath(qs(dir.file("Skins/default")));
    }
    void writeSkin(const std::string& name, const std::string& text) { dir.write("Skins/default/" + name, text); }

    testsupport::TempDir dir;
    // Must stay below dir: members are built in order, so the path exists when it is taken, and
    // the variable is cleared before the folder goes.
    desktest::ScopedAppDir appDir{dir.path()};
};

TEST_F(SkinTest, SkinFileIsFoundByExactObjectName) {
    writeSkin("PromptWidget.skn", "QWidget#widget_BG { background: red; }");
    // Needs a file system that tells letter case apart; otherwise this write would replace the
    // file above and the count below would drop from 3 to 2.
    writeSkin("promptwidget.skn", "lower case");
    writeSkin("PromptWidget.skn.bak", "backup");
    QDir().mkpath(qs(dir.file("Skins/default/Folder.skn")));

    EXPECT_EQ(lumSkinTool::skinsRoot(), qs(dir.path()) + "/Skins/");
    EXPECT_EQ(lumSkinTool::skinFilePath("PromptWidget", "default"), qs(dir.file("Skins/default/PromptWidget.skn")));
    EXPECT_EQ(lumSkinTool::skinFilePath("Folder", "default"), QString()) << "folders are not skin files";
    EXPECT_EQ(lumSkinTool::skinFilePath("PromptWidget", "other"), QString());
    // Both spellings and the .bak file count, while the folder named Folder.skn does not, so the
    // list is wider than what skinFilePath accepts.
    EXPECT_EQ(lumSkinTool::skinFiles("default").size(), 3);
}

TEST_F(SkinTest, FileThatDiffersInLetterCaseIsNotUsed) {
    writeSkin("usbhintwidget.skn", "QWidget { background: red; }");
    QWidget widget;
    widget.setObjectName("USBHintWidget");
    // A sheet set beforehand shows that loadSkin clears the old one when it finds no file, rather
    // than leaving it in place.
    widget.setStyleSheet("QWidget { color: blue; }");
    lumBaseWidget::loadSkin(&widget, "default");
    EXPECT_EQ(widget.styleSheet(), QString()) << "a file of another letter case is not this window's skin";
}

TEST_F(SkinTest, MissingFileGivesEmptySheet) {
    QWidget widget;
    widget.setObjectName("NoSuchWindow");
    widget.setStyleSheet("QWidget { color: blue; }");
    lumBaseWidget::loadSkin(&widget, "default");
    EXPECT_EQ(widget.styleSheet(), QString());

    // Without any Skins folder at all a window still builds, with the framework's look.
    QDir(qs(dir.file("Skins"))).removeRecursively();
    PromptWidget prompt(nullptr, 0);
    EXPECT_EQ(prompt.styleSheet(), QString());
}

TEST_F(SkinTest, WindowsLoadTheirSkinAsUtf8) {
    // The Chinese font name makes the encoding visible: read as Latin-1, its bytes would give a
    // different string.
    const std::string prompt = "QLabel#lbTitle { font-family: \"微软雅黑\"; }";
    writeSkin("PromptWidget.skn", prompt);
    writeSkin("USBHintWidget.skn", "QLabel#lbTitle { color: #FFFFFF; }");
    PromptWidget promptWidget(nullptr, 0);
    USBHintWidget hint(nullptr);
    EXPECT_EQ(promptWidget.styleSheet(), QString::fromUtf8(prompt.c_str()));
    EXPECT_EQ(hint.styleSheet(), "QLabel#lbTitle { color: #FFFFFF; }");
}

TEST_F(SkinTest, BaseStyleIsFramelessTranslucentAndTracksTheMouse) {
    lumBaseWidget widget;
    widget.initStyle();
    EXPECT_TRUE(widget.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(widget.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(widget.hasMouseTracking());
}

}  // namespace
