/*
 * Checks how messages of the Qt framework reach the program's log once logMessageHandler is
 * installed. The suite creates the single LogManager in a temporary folder with threshold 0; each
 * test then installs the handler, sends messages, and looks at the captured records, the last line
 * of the log file, or both. All fixture tests share that one log, so they look at the newest line
 * and not at the whole file. A fatal message ends the process and is therefore sent from a child
 * with its own folder.
 */
#include <gtest/gtest.h>

#include <QDebug>
#include <memory>
#include "whole_match.h"
#include <string>

#include "app_folder.h"
#include "plat/log_capture.h"
#include "services/LogManager.h"
#include "services/LogMessageHandler.h"

namespace {

using testsupport::TempDir;

// The program's one log holder, made once for this test program in a folder
// that writes every level. A child process is handed the same folder.
class MessageHandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv(kApplicationFolderVariable)) return;  // a child: the parent's folder
        folder = new TempDir();                               // kept until the process ends, like the log itself
        folder->write("beamdesk.ini", "[General]\nloglevel=0\n");
        desktest::ScopedAppFolder scoped(folder->path());
        // Must be made here, while scoped is alive: the environment variable goes back to its old
        // state when this function returns.
        LogManager::instance();
    }

    // The handler is global to the process, so the one it replaces is kept and put back in
    // TearDown.
    void SetUp() override { previous = qInstallMessageHandler(logMessageHandler); }
    void TearDown() override { qInstallMessageHandler(previous); }

    static std::string logPath() { return LogManager::instance()->tool()->path().toStdString(); }
    // Reads the file again on each call, so it sees what was just logged; with no lines yet it
    // gives an empty string.
    static std::string lastLine() {
        const auto lines = desktest::readLines(logPath());
        return lines.empty() ? std::string() : lines.back();
    }

    static inline TempDir* folder = nullptr;
    QtMessageHandler previous = nullptr;
};

TEST_F(MessageHandlerTest, FrameworkMessageTypesMapToLevels) {
    struct Case {
        void (*emitMessage)(const char*);
        const char* text;
        int level;
        const char* lead;
    };
    // The order is not the obvious one: qDebug goes to INFO, level 1, while qInfo goes to TRACE,
    // level 0. The lambdas are needed because the Qt names are macros, and they capture nothing so
    // that they convert to plain function pointers.
    const Case cases[] = {
        {[](const char* t) { qDebug("%s", t); }, "a debug message", 1, "[INFO ]"},
        {[](const char* t) { qInfo("%s", t); }, "an information message", 0, "[TRACE]"},
        {[](const char* t) { qWarning("%s", t); }, "a warning", 2, "[WARN ]"},
        {[](const char* t) { qCritical("%s", t); }, "a critical message", 3, "[ERROR]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        plat::LogCapture capture;
        c.emitMessage(c.text);
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, c.level);
        EXPECT_EQ(records[0].text, c.text);
        const std::string line = lastLine();
        EXPECT_EQ(line.substr(0, 7), c.lead);
        // Compares only the end of the line, because the lead holds a time and a source position
        // that vary.
        EXPECT_EQ(line.substr(line.size() - std::string(c.text).size()), c.text);
    }
}

TEST_F(MessageHandlerTest, NoiseIsDroppedOnlyInItsExactLetterCase) {
    struct Case {
        const char* text;
        bool noise;
    };
    const Case cases[] = {
        {"QPixmap: the source rect is not contained by the pixmap's rectangle", true},
        {"libpng warning: iCCP: known incorrect sRGB profile", true},
        {"libpng warning: iCCP: Known Incorrect sRGB Profile", false},
        {"cHRM chunk does not match sRGB", true},
        {"Unknown property min-weidth", true},
        {"Unknown property background-size", true},
        {"QNetworkAccessManager: content-type missing in HTTP POST, defaulting", true},
        {"unknown property background-size", false},
        {"an ordinary warning", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The filter is asked directly first; the capture then shows that the installed handler
        // obeys it. A new capture for each text starts the count at zero.
        EXPECT_EQ(isLogNoise(c.text), c.noise);
        plat::LogCapture capture;
        qWarning("%s", c.text);
        EXPECT_EQ(capture.count(c.text), c.noise ? 0u : 1u);
    }
}

TEST_F(MessageHandlerTest, MessageWithoutSourceFileIsLoggedWithEmptyName) {
    // The handler is called directly because the context must have a null file name, as Qt gives
    // when it is built without message positions.
    const QMessageLogContext noSource(nullptr, 0, nullptr, nullptr);
    logMessageHandler(QtWarningMsg, noSource, QStringLiteral("from a release framework"));
    EXPECT_TRUE(testsupport::wholeMatch(
        lastLine(), std::string(R"(\[WARN \]\[)") + testsupport::kClockPattern + R"(\]\[:0\] from a release framework)"))
        << lastLine();
}

TEST_F(MessageHandlerTest, TextArrivesAsUtf8) {
    // Streaming a QString into qWarning adds quotation marks, so the text is searched for within
    // the line. The message is sent when the temporary stream object dies at the end of this
    // statement.
    qWarning() << QString::fromUtf8("Grüße 你好");
    EXPECT_NE(lastLine().find("Grüße 你好"), std::string::npos);
}

TEST(MessageHandlerChild, DISABLED_FatalMessageEndsProcess) {
    qInstallMessageHandler(logMessageHandler);
    qFatal("fatal from the framework");
}

TEST_F(MessageHandlerTest, FatalMessageEndsTheProcessWithCodeOne) {
    // The child gets a folder of its own because starting a log empties its file, and the parent's
    // log must not be touched. The child's path cannot be asked for from here, so the log's name
    // is spelled out below.
    TempDir dir;
    dir.write("beamdesk.ini", "[General]\nloglevel=0\n");
    const auto result = desktest::runChildTest("MessageHandlerChild.DISABLED_FatalMessageEndsProcess", dir.path());
    EXPECT_EQ(result.exit_code, 1) << result.output;
    const auto lines = desktest::readLines(dir.file("Logs/desk_log_tests.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 7), "[FATAL]");
    EXPECT_NE(lines.back().find("fatal from the framework"), std::string::npos);
}

}  // namespace
