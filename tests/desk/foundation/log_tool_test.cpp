/*
 * Tests the path helpers, the lead in front of each log line, and the log tool that writes into
 * the Logs folder of the application folder. The log tool tests share a fixture that points the
 * application folder at a temporary one; beamdesk.ini there sets the threshold, makeTool starts a
 * tool, and the log file is read back line by line. A new tool empties its file, so the level is
 * set first and the lines are read before the next tool is made. A written FATAL line ends the
 * process, so that case runs in a child.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <climits>
#include "whole_match.h"
#include <string>
#include <thread>
#include <vector>

#include "CommonClasses/Tools/FileTool/FileTool.h"
#include "CommonClasses/Tools/LogTool/LogTool.h"
#include "app_folder.h"
#include "plat/log_capture.h"
#include "plat/simple_logger.h"

namespace {

using testsupport::TempDir;

// Gives an empty string when getcwd fails, for instance when the path does not fit the buffer.
std::string currentDirectory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// ---- file tool ----

TEST(FileToolTest, SplitsPathsAtTheLastSlash) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
    };
    // The slash itself belongs to neither part, so a file directly under the root has an empty
    // folder part, the same as a name with no slash at all.
    const Case cases[] = {
        {"a/b/c.log", "a/b", "c.log"}, {"/abs/x.log", "/abs", "x.log"}, {"plain.log", "", "plain.log"},
        {"a/b/", "a/b", ""},           {"/x.log", "", "x.log"},         {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lumFileTool::dirOfPath(c.path), QString(c.dir));
        EXPECT_EQ(lumFileTool::fileNameOfPath(c.path), QString(c.name));
    }
}

TEST(FileToolTest, CreatesMissingFoldersAndAnEmptyFile) {
    TempDir dir;
    const std::string path = dir.file("one/two/three/x.log");
    EXPECT_TRUE(lumFileTool::createFile(QString::fromStdString(path)));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isFile());
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), 0);
}

TEST(FileToolTest, KeepsAnExistingFile) {
    TempDir dir;
    dir.write("kept.log", "earlier lines\n");
    EXPECT_TRUE(lumFileTool::createFile(QString::fromStdString(dir.file("kept.log"))));
    EXPECT_EQ(dir.read("kept.log"), "earlier lines\n");
}

TEST(FileToolTest, FailuresLeaveTheCurrentDirectoryAlone) {
    TempDir dir;
    ::mkdir(dir.file("folder").c_str(), 0755);
    dir.write("file", "x");
    const std::string before = currentDirectory();
    const std::string cases[] = {
        "no-slash.log",               // no folder part
        dir.file("folder"),           // names a folder
        dir.file("file/inside.log"),  // a file where a folder should be
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(lumFileTool::createFile(QString::fromStdString(path)));
        EXPECT_EQ(currentDirectory(), before);
    }
    // A relative name that was created after all would have landed in the current directory, so
    // that is where this looks.
    EXPECT_FALSE(QFileInfo::exists("no-slash.log"));
}

TEST(FileToolTest, SuccessLeavesTheCurrentDirectoryAlone) {
    TempDir dir;
    const std::string before = currentDirectory();
    EXPECT_TRUE(lumFileTool::createFile(QString::fromStdString(dir.file("Logs/a.log"))));
    EXPECT_EQ(currentDirectory(), before);
}

// ---- line lead ----

class LeadOnly : public simplelogger::Logger {
public:
    // Level 0 lets everything through; the tests look only at the text lead() returns, and the
    // stream is there because the base class asks for one.
    explicit LeadOnly(bool printTime) : Logger(0, printTime) {}
    std::ostream& stream() override { return out; }
    std::ostringstream out;
};

TEST(LogLeadTest, FormatsLevelTimeAndSourcePosition) {
    LeadOnly timed(true);
    LeadOnly plain(false);
    const std::string lead =
        std::string(R"(\[(TRACE|INFO |WARN |ERROR|FATAL)\]\[)") + testsupport::kClockPattern + R"(\]\[src/a\.cpp:42\] )";
    for (int level = 0; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string text = timed.lead(level, "src/a.cpp", 42, "f");
        EXPECT_TRUE(testsupport::wholeMatch(text, lead)) << text;
        // Padding with five spaces and cutting back to five gives the fixed-width name: "WARN"
        // becomes "WARN " and "TRACE" stays as it is.
        EXPECT_EQ(text.substr(1, 5), std::string(simplelogger::levelName(level)).append(5, ' ').substr(0, 5));
    }
    // Without the time the source position goes too, and only the level is left. Levels outside 0
    // to 4 give question marks, even on the logger that prints the time.
    EXPECT_EQ(std::string(plain.lead(simplelogger::WARN, "a", 1, "f")), "[WARN ] ");
    EXPECT_EQ(std::string(timed.lead(-1, "a", 1, "f")), "[?????] ");
    EXPECT_EQ(std::string(timed.lead(5, "a", 1, "f")), "[?????] ");
}

TEST(LogLeadTest, MissingSourceFileIsEmptyAndLongOnesAreCut) {
    LeadOnly timed(true);
    const std::string missing = timed.lead(simplelogger::INFO, nullptr, 0, nullptr);
    EXPECT_EQ(missing.substr(17), "[:0] ");
    const std::string longName(300, 'x');
    const std::string cut = timed.lead(simplelogger::INFO, longName.c_str(), 7, "f");
    // A full lead is one character shorter than kLeadSize, which leaves room for the terminating
    // null.
    EXPECT_EQ(cut.size(), simplelogger::Logger::kLeadSize - 1);
}

// ---- log tool ----

// Log tools are never deleted, like the program's own; the list keeps them reachable.
std::vector<lumLogTool*>& keptTools() {
    // The vector is allocated and never freed, so no static destructor takes it away at exit and
    // the tools in it stay reachable for a leak checker.
    static auto* tools = new std::vector<lumLogTool*>();
    return *tools;
}

lumLogTool& makeTool(const QString& name) {
    keptTools().push_back(new lumLogTool(name));
    // The reference is to the tool, not to the vector's slot, so it stays valid when later calls
    // make the vector grow.
    return *keptTools().back();
}

class LogToolTest : public ::testing::Test {
protected:
    // Must be declared before folder, which takes its path. Destruction runs the other way round:
    // the environment variable is put back before the temporary folder goes.
    TempDir dir;
    desktest::ScopedAppFolder folder{dir.path()};

    // Replaces the whole file, so loglevel is the only setting in it. The tests call this before
    // makeTool.
    void setLogLevel(const std::string& value) { dir.write("beamdesk.ini", "[General]\nloglevel=" + value + "\n"); }
    std::vector<std::string> lines(const char* name = "t") const {
        return desktest::readLines(dir.file(std::string("Logs/") + name + ".log"));
    }
};

TEST_F(LogToolTest, ThresholdDecidesWhichLevelsAreWritten) {
    struct Case {
        const char* loglevel;  // nullptr: no beamdesk.ini
        std::vector<std::string> written;
    };
    // FATAL is left out because a written FATAL line would end this process; with threshold 4 none
    // of the four levels tried here is high enough, so the list is empty.
    const std::vector<Case> cases = {
        {"0", {"TRACE", "INFO ", "WARN ", "ERROR"}},
        {"1", {"INFO ", "WARN ", "ERROR"}},
        {"2", {"WARN ", "ERROR"}},
        {"3", {"ERROR"}},
        {"4", {}},
        {"5", {}},
        {"255", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loglevel ? c.loglevel : "no file");
        if (c.loglevel)
            setLogLevel(c.loglevel);
        else
            ::unlink(dir.file("beamdesk.ini").c_str());
        // Each round needs a new tool: making it empties the log, so the lines of the round before
        // are not counted again.
        lumLogTool& tool = makeTool("t");
        tool.LogTrace("trace");
        tool.LogInfo("info");
        tool.LogWarning("warning");
        tool.LogError("error");
        std::vector<std::string> levels;
        // Takes the level from between the brackets, with its padding: a line starting "[WARN ]"
        // gives "WARN ".
        for (const auto& line : lines()) levels.push_back(line.substr(1, 5));
        EXPECT_EQ(levels, c.written);
    }
}

// A failure the user sees nowhere else reaches the file whatever loglevel says.
TEST_F(LogToolTest, NoticesAreWrittenAtEveryThreshold) {
    for (const char* loglevel : {"0", "3", "4", "255", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(loglevel ? loglevel : "no file");
        if (loglevel)
            setLogLevel(loglevel);
        else
            ::unlink(dir.file("beamdesk.ini").c_str());
        lumLogTool& tool = makeTool("t");
        tool.LogNotice("listen port 29875 (UDP) is held by another program");
        const std::vector<std::string> written = lines();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].substr(0, 7), "[ERROR]");
        EXPECT_NE(written[0].find("listen port 29875 (UDP) is held by another program"), std::string::npos);
    }
}

TEST_F(LogToolTest, FatalBelowThresholdReturns) {
    setLogLevel("5");
    // FATAL is level 4, below the threshold of 5, so the line is dropped and the call returns.
    // Were it written, the whole test program would end here.
    makeTool("t").LogFatal("not written");
    EXPECT_TRUE(lines().empty());
}

TEST_F(LogToolTest, EachStartEmptiesTheLogAndMakesMissingFolders) {
    setLogLevel("0");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("Logs"))));
    makeTool("t").LogInfo("first run");
    EXPECT_EQ(lines().size(), 1u);
    // No line is logged through this second tool; making it is enough to empty the file.
    makeTool("t");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.file("Logs/t.log"))));
    EXPECT_TRUE(lines().empty());
}

TEST_F(LogToolTest, DirectAndForwardedPositionsAndTextAsGiven) {
    setLogLevel("0");
    lumLogTool& tool = makeTool("t");
    tool.LogError("direct");
    tool.LogWarning("two\nlines", "widget.cpp", 12, "fn");
    tool.LogInfo("no file", nullptr, 0, nullptr);
    const std::string text = dir.read("Logs/t.log");
    const std::string clock = testsupport::kClockPattern;
    // The direct call reports a fixed position inside the log tool, the forwarded ones the
    // position they were given, and a null file name shows as empty. A line break in the text is
    // kept, and what follows it gets no lead of its own.
    const std::string expected = R"(\[ERROR\]\[)" + clock + R"(\]\[CommonClasses\\Tools\\LogTool\\LogTool:75\] direct)" "\n" +
                                 R"(\[WARN \]\[)" + clock + R"(\]\[widget\.cpp:12\] two)" "\n" "lines\n" +
                                 R"(\[INFO \]\[)" + clock + R"(\]\[:0\] no file)" "\n";
    EXPECT_TRUE(testsupport::wholeMatch(text, expected)) << text;
}

TEST_F(LogToolTest, DirectEntryPointsReportTheirFixedLines) {
    setLogLevel("0");
    lumLogTool& tool = makeTool("t");
    tool.LogTrace("a");
    tool.LogInfo("b");
    tool.LogWarning("c");
    tool.LogError("d");
    // These numbers are part of the expected output, and other tests here repeat them: 75 for a
    // direct error, 55 for information, 85 for a fatal line. A change to what the tool reports has
    // to be made in all of them.
    const std::vector<std::string> expectedLines = {":50] a", ":55] b", ":65] c", ":75] d"};
    const auto written = lines();
    ASSERT_EQ(written.size(), expectedLines.size());
    for (size_t i = 0; i < written.size(); ++i) EXPECT_NE(written[i].find(expectedLines[i]), std::string::npos);
}

TEST_F(LogToolTest, UnwritableLogFolderLeavesToolSilent) {
    setLogLevel("0");
    // A plain file called Logs takes the name the folder needs, so the folder cannot be made and
    // the tool ends up without a logger. Logging through it must still work and must leave that
    // file as it was.
    dir.write("Logs", "a file where the folder should be");
    lumLogTool& tool = makeTool("t");
    EXPECT_FALSE(tool.hasLogger());
    tool.LogError("goes to standard output");
    EXPECT_EQ(dir.read("Logs"), "a file where the folder should be");
}

TEST_F(LogToolTest, EveryLineIsPublishedEvenBelowThreshold) {
    // The capture has to exist before the line is logged. It receives the bare text without a
    // lead, whatever the threshold does to the file.
    plat::LogCapture capture;
    lumLogTool& tool = makeTool("t");  // default threshold: nothing is written
    tool.LogWarning("watched");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "beamdesk");
    EXPECT_EQ(records[0].level, simplelogger::WARN);
    EXPECT_EQ(records[0].text, "watched");
    EXPECT_TRUE(lines().empty());
}

TEST_F(LogToolTest, LinesFromManyThreadsStayWhole) {
    setLogLevel("0");
    lumLogTool& tool = makeTool("t");
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&tool, t] {
            for (int i = 0; i < kLines; ++i) tool.LogInfo("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    // The file is read only after all writers have finished; reading earlier would miss lines.
    for (auto& thread : threads) thread.join();
    const auto written = lines();
    ASSERT_EQ(written.size(), static_cast<size_t>(kThreads * kLines));
    // Four threads with 200 lines each must give 800 lines, each matching from start to end; two
    // lines run together would fail the pattern or the count. One digit is enough for thread
    // numbers 0 to 3.
    const std::string whole =
        std::string(R"(\[INFO \]\[)") + testsupport::kClockPattern + R"(\]\[[^]]+:55\] thread [0-9] line [0-9]+)";
    for (const auto& line : written) ASSERT_TRUE(testsupport::wholeMatch(line, whole)) << line;
}

// Runs in the child and does not use the fixture, since the application folder must stay the one
// the parent handed over in the environment.
TEST(LogToolChild, DISABLED_FatalEndsProcess) {
    makeTool("t").LogFatal("last words");
    ADD_FAILURE() << "still running after a written FATAL line";
}

TEST_F(LogToolTest, WrittenFatalLineEndsTheProcessWithCodeOne) {
    // Written by the parent but read by the child, which gets the same folder. At 4 a FATAL line
    // is just high enough to be written.
    setLogLevel("4");
    const auto result = desktest::runChildTest("LogToolChild.DISABLED_FatalEndsProcess", dir.path());
    EXPECT_EQ(result.exit_code, 1) << result.output;
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(testsupport::wholeMatch(
        written[0], std::string(R"(\[FATAL\]\[)") + testsupport::kClockPattern + R"(\]\[.*:85\] last words)"))
        << written[0];
}

}  // namespace
