// The gallery renders every window of the kit; each shot must be a real picture of
// the window's size.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>

#include "../device/x_server.h"
#include "process.h"
#include "temp_dir.h"

namespace {

struct Shot {
    std::string name;
    int width;
    int height;
};

std::vector<Shot> expectedShots() {
    std::vector<Shot> shots;
    for (const char* style : {"rect", "circlein", "circleout"})
        for (const char* state : {"off", "on"})
            shots.push_back({std::string("SwitchButton_") + style + "_" + state, 84, 32});
    for (const char* lang : {"en", "zh"}) {
        for (const char* kind : {"whitelist", "quit", "done", "driver", "notice", "settings"})
            shots.push_back({std::string("PromptWidget_") + kind + "_" + lang, 800, 600});
        for (const char* language : {"CN", "EN"})
            shots.push_back({std::string("PromptDialog_") + language + "_" + lang, 360, 176});
        for (const char* state : {"unidentified", "unqualified"})
            shots.push_back({std::string("ToolTipWidegt_") + state + "_" + lang, 231, 36});
        shots.push_back({std::string("USBHintWidget_") + lang, 492, 582});
        shots.push_back({std::string("NoviceGuideP0_") + lang, 800, 540});
        shots.push_back({std::string("PCCheckWidget_") + lang, 800, 540});
        shots.push_back({std::string("NoviceGuideP2_checking_") + lang, 800, 540});
        for (const char* way : {"wireless", "tethered"})
            shots.push_back({std::string("NoviceGuideP3_") + way + "_" + lang, 800, 540});
        shots.push_back({std::string("SettingWidget_") + lang, 800, 600});
        for (const char* state : {"unconnected", "connected"})
            shots.push_back({std::string("EquipmentWidget_") + state + "_" + lang, 788, 528});
    }
    return shots;
}

// The shots are kept under the build tree (artefacts/gallery/<platform>/) for a reviewer: once
// as the offscreen platform renders them, once on a virtual X server.
TEST(Gallery, RendersEveryWindowInEachState) {
    for (const char* platform : {"offscreen", "xcb"}) {
        SCOPED_TRACE(platform);
        std::unique_ptr<desktest::XServer> xserver;
        std::vector<std::string> argv = {"env", std::string("QT_QPA_PLATFORM=") + platform};
        if (std::string(platform) == "xcb") {
            xserver = std::make_unique<desktest::XServer>();
            if (!xserver->installed()) {
                std::printf("gallery on X skipped: %s\n", xserver->why().c_str());
                continue;
            }
            ASSERT_TRUE(xserver->ready()) << xserver->why();
            argv.push_back("DISPLAY=" + xserver->display());
            argv.push_back(desktest::XServer::clientSanitizerOptions());
        }
        const QString folder = QString::fromStdString(testsupport::bin_dir()) + "/../artefacts/gallery/" + platform;
        QDir(folder).removeRecursively();  // no shot of an earlier run may stand in for a missing one
        const std::string out = QDir(folder).absolutePath().toStdString();
        argv.push_back(GALLERY_PROGRAM);
        argv.push_back(out);
        const auto result = testsupport::run_process(argv, 150000);
        ASSERT_EQ(result.exit_code, 0) << result.output;
        // Where no private network can be made the device page is left out, with that line.
        const bool deviceSkipped = result.output.find("device page skipped") != std::string::npos;
        for (const Shot& shot : expectedShots()) {
            if (deviceSkipped && shot.name.rfind("EquipmentWidget_", 0) == 0) continue;
            const QImage image(QString::fromStdString(out + "/" + shot.name + ".png"));
            ASSERT_FALSE(image.isNull()) << shot.name;
            EXPECT_EQ(image.size(), QSize(shot.width, shot.height)) << shot.name;
            QSet<QRgb> colours;
            const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < argb.height(); y += 2)
                for (int x = 0; x < argb.width(); x += 2)
                    if (qAlpha(argb.pixel(x, y)) > 0) colours.insert(argb.pixel(x, y));
            EXPECT_GE(colours.size(), 3) << shot.name << " shows something, not a blank";
            EXPECT_NE(result.output.find(shot.name + ".png"), std::string::npos) << shot.name;
        }
    }
}

}  // namespace
