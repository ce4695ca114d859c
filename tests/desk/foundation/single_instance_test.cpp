/*
 * Checks that a second start of a program hands its arguments to the instance already running and
 * then ends. One group builds lumSingleApplication inside the test process and, where a rival is
 * needed, launches this same test binary again with a filter that selects one disabled test; the
 * words travel in an environment variable. The other group launches the beamdesk program and
 * judges it by its log, output and exit code. Both rely on a TMPDIR private to each test: the
 * socket file lies there, so it must be set before an instance is made, and two starts meet only
 * if they share it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommonClasses/lumSingleApplication.h"
#include "app_folder.h"
#include "network_namespace.h"
#include "plat/dynamic_library.h"

namespace {

using testsupport::BackgroundProcess;
using testsupport::TempDir;

// The single-instance channel is a socket file in the temporary folder; a private
// one keeps parallel tests (and anything else on the machine) apart.
class PrivateTemp {
public:
    // The member dir is built before this body runs, so its path is valid here. Both variables go
    // into the process environment, which programs started by the tests inherit.
    PrivateTemp() {
        ::setenv("TMPDIR", dir.path().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // This body runs before dir is destroyed, so TMPDIR never names a folder that is already gone.
    ~PrivateTemp() { ::unsetenv("TMPDIR"); }
    TempDir dir;
};

// Gives an empty string when the file cannot be opened, so a log can be polled before it exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The default bound guards a program that never gets there; an ASan build of it takes several
// seconds just to start on a busy machine.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The predicate is tried before the clock is read, so it runs at least once, even with a bound
    // of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ---- the application object, with this test program as the first instance ----

class SingleInstanceTest : public ::testing::Test {
protected:
    PrivateTemp temp;
    std::string program = desktest::selfPath();

    // A later start of this same program, run by one of its own disabled tests.
    std::vector<std::string> secondStart(const std::string& arguments) const {
        // The variable is set for the child alone. The extra flag is needed because gtest skips a
        // DISABLED_ test even when the filter names it.
        return {"env", "SECOND_START_ARGUMENTS=" + arguments, program, "--gtest_also_run_disabled_tests",
                "--gtest_filter=SingleInstanceChild.DISABLED_SecondStart"};
    }
};

// Plays the later start in a child process. Its expectations reach the parent through the exit
// code, which gtest makes 0 only when they hold.
TEST(SingleInstanceChild, DISABLED_SecondStart) {
    std::vector<std::string> words = {desktest::selfPath()};
    std::istringstream given(std::getenv("SECOND_START_ARGUMENTS") ? std::getenv("SECOND_START_ARGUMENTS") : "");
    for (std::string word; given >> word;) words.push_back(word);
    std::vector<char*> argv;
    // Pointers are taken only once words is complete; a later push_back could move the strings and
    // leave them dangling.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Qt's application classes keep a reference to argc, so it has to outlive the application
    // object.
    static int argc;
    argc = static_cast<int>(words.size());
    lumSingleApplication app(argc, argv.data());
    EXPECT_TRUE(app.isRunning());
    EXPECT_FALSE(app.isServing());
}

TEST_F(SingleInstanceTest, SecondStartHandsItsArgumentsOverAndEnds) {
    static int argc = 1;
    char* argv[] = {program.data(), nullptr};
    lumSingleApplication app(argc, argv);
    ASSERT_TRUE(app.isServing());
    EXPECT_FALSE(app.isRunning());
    const std::string name = plat::program_path().substr(plat::program_path().rfind('/') + 1);

    // Each word arrives with a blank in front, so "a b" becomes " a b". The second case checks
    // that non-ASCII text survives as UTF-8; its final e is written \x65 because a plain e would
    // be read as part of the hex escape before it.
    for (const auto& [given, received] : std::vector<std::pair<std::string, QString>>{
             {"a b", " a b"}, {"gr\xc3\xbc\xc3\x9f\x65", QString::fromUtf8(" gr\xc3\xbc\xc3\x9f\x65")}}) {
        SCOPED_TRACE(given);
        // A new spy per round starts its count at 0. Its wait runs the event loop, which this
        // process needs to receive the other start's message.
        QSignalSpy spy(&app, &lumSingleApplication::sglProcApplicationPara);
        const std::string output = temp.dir.file("second.txt");
        BackgroundProcess second(secondStart(given), output);
        // Guards a second start that never connects; a sanitizer build takes seconds to start.
        ASSERT_TRUE(spy.wait(60000));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), received);
        EXPECT_EQ(second.wait(60000), 0);
        EXPECT_NE(readFile(output).find(name + " already running.\n"), std::string::npos) << readFile(output);
    }
}

TEST_F(SingleInstanceTest, ChannelIsOpenToTheOwnerOnly) {
    static int argc = 1;
    char* argv[] = {program.data(), nullptr};
    lumSingleApplication app(argc, argv);
    ASSERT_TRUE(app.isServing());
    struct stat info {};
    ASSERT_EQ(::stat(temp.dir.file(app.localServerName().toStdString()).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // 077 covers the group and other bits: mode 0700 leaves 0, while 0755 would leave 055 and
    // fail.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, SecondStartWithoutArgumentsBringsTheWindowForward) {
    static int argc = 1;
    char* argv[] = {program.data(), nullptr};
    lumSingleApplication app(argc, argv);
    QWidget window;
    window.showMinimized();
    app.setActivationWindow(&window);
    QSignalSpy received(&app, &lumSingleApplication::sglProcApplicationPara);

    BackgroundProcess second(secondStart(""));
    ASSERT_TRUE(received.wait(60000));  // as above: the second start's own start-up time
    // A later start without words still raises the signal, with empty text, whereas
    // announceArguments stays silent when there are none.
    EXPECT_EQ(received.at(0).at(0).toString(), "");
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(second.wait(60000), 0);
}

TEST_F(SingleInstanceTest, OwnArgumentsAreAnnouncedOnlyWithAWindow) {
    struct Case {
        std::vector<std::string> words;
        bool withWindow;
        int announcements;
    };
    const Case cases[] = {
        {{"x", "y"}, true, 1},
        {{"x", "y"}, false, 0},
        {{}, true, 0},
    };
    for (const auto& c : cases) {
        // The trace number encodes the case: two words with a window give 21, two without give 20,
        // none with a window gives 1.
        SCOPED_TRACE(c.words.size() * 10 + c.withWindow);
        std::vector<std::string> words = {program};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        static int argc;
        // Assigned apart from the declaration, because a static's initializer would run in the
        // first round only.
        argc = static_cast<int>(words.size());
        lumSingleApplication app(argc, argv.data());
        // Declared after app and so destroyed before it, as Qt requires of widgets.
        QWidget window;
        if (c.withWindow) app.setActivationWindow(&window);
        // The count is read without running the event loop, so the signal has to be emitted during
        // the call itself.
        QSignalSpy announced(&app, &lumSingleApplication::sglProcApplicationPara);
        app.announceArguments();
        EXPECT_EQ(announced.count(), c.announcements);
        if (c.announcements) {
            EXPECT_EQ(announced.at(0).at(0).toString(), " x y");
        }
    }
}

TEST_F(SingleInstanceTest, StaleChannelOfAKilledInstanceIsTakenOver) {
    // What an instance that was killed leaves behind: a socket file nobody listens on.
    const std::string name = plat::program_path().substr(plat::program_path().rfind('/') + 1);
    const std::string socketPath = temp.dir.file(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding creates the socket file and closing the descriptor does not remove it, so the name
    // stays while connections to it are refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    static int argc = 1;
    char* argv[] = {program.data(), nullptr};
    lumSingleApplication app(argc, argv);
    EXPECT_FALSE(app.isRunning());
    EXPECT_TRUE(app.isServing());
}

TEST(ProcessCountTest, CountsProcessesByProgramName) {
    const std::string self = plat::program_path().substr(plat::program_path().rfind('/') + 1);
    // The test process counts itself, and parallel runs may add more, hence a lower bound.
    EXPECT_GE(countProcessesNamed(QString::fromStdString(self)), 1);
    EXPECT_EQ(countProcessesNamed(QStringLiteral("no-such-program-here")), 0);
}

// ---- the real program ----

class BeamdeskProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = testsupport::bin_dir() + "/beamdesk";
        if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "beamdesk not built";
        // The program's window announces the PC on the network and registers its SteamVR
        // driver: it runs in a network of the test's own, with an empty home (no SteamVR).
        std::string why;
        if (!netns::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
        // Written before any start, since start() points the program at this folder through its
        // environment.
        app.write("beamdesk.ini", "[General]\nloglevel=0\n");
    }

    // Builds the command line only; the caller launches it. Every call within a test names the
    // same TMPDIR and application folder, so successive starts meet at one socket and share one
    // log.
    std::vector<std::string> start(const std::vector<std::string>& arguments = {}) const {
        std::vector<std::string> argv = {"env",
                                         "TMPDIR=" + temp.dir.path(),
                                         "HOME=" + temp.dir.path(),
                                         "QT_QPA_PLATFORM=offscreen",
                                         std::string(kApplicationFolderVariable) + "=" + app.path(),
                                         program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    std::string log() const { return readFile(app.file("Logs/beamdesk.log")); }
    // The line stays in the log once written, so waiting for a second instance needs the log
    // emptied first.
    bool servingLineLogged() const { return log().find("_isRunning false") != std::string::npos; }

    PrivateTemp temp;
    TempDir app;
    std::string program;
};

// SIGPIPE's bit in the ignored-signal mask of /proc/<pid>/status.
bool ignoresSigpipe(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // Signal n sits at bit n - 1 of the hexadecimal mask: SIGPIPE is 13 on Linux, so a mask of
        // 1000 shifted right by 12 gives 1. The tab after the label is skipped by stoull.
        if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1)) & 1;
    }
    return false;
}

TEST_F(BeamdeskProgramTest, SecondStartEndsAndLeavesTheFirstLogAlone) {
    BackgroundProcess first(start());
    // The second start must not come before the first one serves, or it could become the serving
    // instance itself.
    ASSERT_TRUE(waitUntil([&] { return servingLineLogged(); })) << log();
    const std::string before = log();
    EXPECT_TRUE(ignoresSigpipe(first.pid()));

    const auto second = testsupport::run_process(start({"a", "b"}), 60000);
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("beamdesk already running.\n"), std::string::npos) << second.output;
    EXPECT_TRUE(first.running());
    // The first instance goes on logging as its window works; the second start must neither
    // empty nor rewrite what is there.
    EXPECT_EQ(log().rfind(before, 0), 0u) << log();
}

TEST_F(BeamdeskProgramTest, StartAfterAKilledInstanceServes) {
    {
        BackgroundProcess killed(start());
        ASSERT_TRUE(waitUntil([&] { return servingLineLogged(); }));
        // SIGKILL cannot be caught, so the program gets no chance to remove its socket file; the
        // check below confirms that it is still there.
        killed.kill(SIGKILL);
        killed.wait(10000);
    }
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(temp.dir.file("beamdesk"))));  // left behind
    app.write("Logs/beamdesk.log", "");

    BackgroundProcess next(start());
    ASSERT_TRUE(waitUntil([&] { return servingLineLogged(); })) << log();
    const auto later = testsupport::run_process(start(), 60000);
    EXPECT_EQ(later.exit_code, 0);
    EXPECT_NE(later.output.find("beamdesk already running."), std::string::npos) << later.output;
    EXPECT_TRUE(next.running());
}

// Without a display the program says how to run it and fails plainly: no abort, no crash dump.
TEST_F(BeamdeskProgramTest, StartWithoutADisplayEndsWithAMessage) {
    // Spelled out because start() would choose the offscreen platform. The working directory is
    // the private folder, so a dump written to the current directory would be found by the last
    // check.
    const auto result =
        testsupport::run_process({"env", "-C", temp.dir.path(), "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                  "TMPDIR=" + temp.dir.path(), "HOME=" + temp.dir.path(), "QT_QPA_PLATFORM=xcb",
                                  std::string(kApplicationFolderVariable) + "=" + app.path(), program},
                                 30000);
    EXPECT_EQ(result.signal, 0) << result.output;
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << result.output;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(temp.dir.file("DumpFile.dmp"))));
}

}  // namespace
