// The gallery renders every window and prompt of the program in each language; each shot
// must be a real picture of the window's size, and every text in it must fit its place.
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
    for (const char* lang : {"en", "zh", "ja", "ko"}) {
        const std::string suffix = std::string("_") + lang;
        for (const char* state :
             {"welcome", "prompt_quit", "pccheck", "steamvr_checking", "steamvr_missing", "steamvr_driverfailed",
              "prompt_whitelist", "connection_wireless", "connection_tethered", "device_unconnected",
              "device_connected", "settings", "settings_end", "prompt_settings_steamvr", "prompt_settings_exe",
              "prompt_settings_both", "prompt_notsaved"})
            shots.push_back({std::string("MainWidget_") + state + suffix, 800, 600});
        shots.push_back({"PCCheckWidget_prompt_driver" + suffix, 800, 600});
        shots.push_back({"PromptDialog" + suffix, 360, 176});
        for (const char* state : {"unidentified", "unqualified"})
            shots.push_back({std::string("ToolTipWidegt_") + state + suffix, 231, 36});
        shots.push_back({"USBHintWidget" + suffix, 492, 582});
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
        // Four languages of every window, under a sanitizer on a busy machine, take minutes.
        const auto result = testsupport::run_process(argv, 420000);
        // Every text of every window and prompt fits its place, in every language: the gallery
        // looks at each shot and prints a "fit:" line for each fault.
        EXPECT_EQ(result.output.find("fit: "), std::string::npos) << result.output;
        ASSERT_EQ(result.exit_code, 0) << result.output;
        // Where no private network can be made the device page is left out, with that line.
        const bool deviceSkipped = result.output.find("device page skipped") != std::string::npos;
        for (const Shot& shot : expectedShots()) {
            if (deviceSkipped && shot.name.rfind("MainWidget_device_", 0) == 0) continue;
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
