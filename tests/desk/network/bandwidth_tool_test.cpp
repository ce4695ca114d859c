// The bandwidth tool against a real iperf3 server on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "CommonClasses/lumBandwidthTool.h"
#include "iperf_server.h"
#include "process.h"
#include "qt_message_capture.h"
#include "temp_dir.h"

using namespace std::chrono_literals;

// Qt's future synchronises its own wait condition with a futex-based mutex that
// ThreadSanitizer cannot see, so destroying the finished future looks like a race
// with the worker's last wake-up. That object is Qt's alone; nothing else is hidden.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n";
}

namespace {

const QString kParseFailed = QStringLiteral("BandwidthTool  Parse Iperf arguments failed");
const QString kClientOnly = QStringLiteral("BandwidthTool  Only support Iperf client mode on Windows");
const QString kClientFailed = QStringLiteral("BandwidthTool Iperf client might abnormal, refer to the error list.");

// Everything the callbacks saw, in order.
class Recorder {
public:
    IperfCB callbacks() {
        IperfCB cb;
        cb.OnStart = [this] { add("start"); };
        cb.OnConnect = [this] { add("connect"); };
        cb.OnReport = [this](const QString& text) {
            std::lock_guard lock(mutex_);
            reports_.push_back(text);
            events_.push_back("report");
            changed_.notify_all();
        };
        cb.OnFinish = [this] { add("finish"); };
        cb.OnError = [this](const QString& message, int code) {
            std::lock_guard lock(mutex_);
            errorMessage_ = message;
            errorCode_ = code;
            events_.push_back("error");
            changed_.notify_all();
        };
        return cb;
    }
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& e : events_)
                if (e == event) return true;
            return false;
        });
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events without the reports (their number depends on timing).
    std::vector<std::string> milestones() const {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e != "report") out.push_back(e);
        return out;
    }
    std::vector<QString> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    QString errorMessage() const {
        std::lock_guard lock(mutex_);
        return errorMessage_;
    }
    int errorCode() const {
        std::lock_guard lock(mutex_);
        return errorCode_;
    }

private:
    void add(const char* event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<QString> reports_;
    QString errorMessage_;
    int errorCode_ = 0;
};

using Events = std::vector<std::string>;

// Runs one test to its end and gives what was reported.
void runToEnd(lumBandwidthTool& tool, Recorder& recorder, const QString& arguments) {
    tool.setCallbacks(recorder.callbacks());
    tool.setArguments(arguments);
    tool.start();
}

// A line with NUL characters inside: the whole literal but its terminator.
template <std::size_t N>
QString lineWithNul(const char (&text)[N]) {
    return QString::fromLatin1(text, N - 1);
}

QString clientLine(uint16_t port, const QString& rest) {
    return QStringLiteral("-c 127.0.0.1 -p %1 %2").arg(port).arg(rest);
}

}  // namespace

TEST(BandwidthTool, StopBeforeAnyStartOnlyLogs) {
    desktest::QtMessageCapture log;
    Recorder recorder;
    lumBandwidthTool tool;
    tool.setCallbacks(recorder.callbacks());
    tool.stop();
    EXPECT_TRUE(log.contains(QStringLiteral("Iperf was not initialized.")));
    EXPECT_TRUE(recorder.events().empty());
}

// Lines the library must never see: without a role, or with options that would end
// the whole program inside the library. Each ends with the parse error alone.
TEST(BandwidthTool, RefusedArgumentLinesEndWithTheParseErrorAlone) {
    const char* lines[] = {
        "-N",  // neither client nor server
        "",    // nothing at all
        "-c 127.0.0.1 --bogus",
        "-c",  // client without its host
        "-c 127.0.0.1 -h",
        "-c 127.0.0.1 --version",
        "-c 127.0.0.1 --vers",  // an abbreviation the library finds ambiguous
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        Recorder recorder;
        {
            lumBandwidthTool tool;
            runToEnd(tool, recorder, QString::fromLatin1(line));
        }  // the destructor waits for the run
        EXPECT_EQ(recorder.events(), (Events{"error"}));
        EXPECT_EQ(recorder.errorMessage(), kParseFailed);
        EXPECT_LT(recorder.errorCode(), 0);
    }
}

// Found by fuzzing: the library reads "-t\0" as -t without its value, takes -T as the
// value and then ends the whole program on -h. The line must end with the parse error
// before the library sees it.
TEST(BandwidthTool, ANulInsideAWordEndsWithTheParseErrorAlone) {
    Recorder recorder;
    {
        lumBandwidthTool tool;
        runToEnd(tool, recorder, lineWithNul("-c 127.0.0.1 -t\0 -T -h"));
    }
    EXPECT_EQ(recorder.events(), (Events{"error"}));
    EXPECT_EQ(recorder.errorMessage(), kParseFailed);
    EXPECT_LT(recorder.errorCode(), 0);
}

TEST(BandwidthTool, ServerRoleIsRefusedWithoutStarting) {
    Recorder recorder;
    {
        lumBandwidthTool tool;
        runToEnd(tool, recorder, QStringLiteral("-s -p 5201"));
    }
    EXPECT_EQ(recorder.events(), (Events{"error"}));
    EXPECT_EQ(recorder.errorMessage(), kClientOnly);
    EXPECT_EQ(recorder.errorCode(), -1);
}

// Also runs the tool twice: the library's argument parser keeps global state that
// each run must start afresh.
TEST(BandwidthTool, UnreachableServerReportsTheClientErrorThenFinishes) {
    const uint16_t closedPort = testsupport::free_tcp_port();
    std::list<Recorder> recorders;  // each outlives its run
    lumBandwidthTool tool;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Recorder& recorder = recorders.emplace_back();
        runToEnd(tool, recorder, clientLine(closedPort, QStringLiteral("-t 1")));
        ASSERT_TRUE(recorder.waitFor("finish", 20s));
        EXPECT_EQ(recorder.events(), (Events{"start", "error", "finish"}));
        EXPECT_EQ(recorder.errorMessage(), kClientFailed);
        EXPECT_LT(recorder.errorCode(), 0);
    }
}

TEST(BandwidthTool, CompletedTestReportsEachIntervalWithTheWholeListSoFar) {
    desktest::IperfServer server;
    ASSERT_TRUE(server.ready());
    Recorder recorder;
    lumBandwidthTool tool;
    runToEnd(tool, recorder, clientLine(server.port(), QStringLiteral("-t 3 -i 1 -N")));
    ASSERT_TRUE(recorder.waitFor("finish", 30s));

    const Events events = recorder.events();
    EXPECT_EQ(recorder.milestones(), (Events{"start", "connect", "finish"}));
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0], "start");
    EXPECT_EQ(events[1], "connect");
    EXPECT_EQ(events.back(), "finish");

    // Interval reports grow by one interval each; the report at the client's end
    // repeats the whole list.
    int previous = 0;
    int reportsWithIntervals = 0;
    for (const QString& text : recorder.reports()) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        ASSERT_TRUE(doc.isArray()) << text.toStdString();
        const int count = doc.array().size();
        EXPECT_GE(count, previous);
        if (count > previous) ++reportsWithIntervals;
        previous = count;
        if (count > 0) {
            const QJsonObject sum = doc.array().last().toObject().value("sum").toObject();
            EXPECT_GT(sum.value("bytes").toDouble(), 0.0);
        }
    }
    EXPECT_GE(reportsWithIntervals, 2);
    EXPECT_GE(previous, 2);
    // cJSON's formatted printing indents with tabs.
    EXPECT_TRUE(recorder.reports().back().contains(QLatin1Char('\t')));
}

// Whatever this process's standard output receives while it lives, through file descriptor 1.
class StandardOutputCapture {
public:
    StandardOutputCapture() : file_(dir_.path() + "/stdout") {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StandardOutputCapture() { restore(); }
    std::string text() {
        restore();
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }
    testsupport::TempDir dir_;
    std::string file_;
    int saved_ = -1;
};

// How many of this process's open files are the null device.
int openNullDevices() {
    int count = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (fd.symLinkTarget() == QLatin1String("/dev/null")) ++count;
    return count;
}

// The library prints its whole JSON result (kilobytes) to standard output at the end of every
// run, and each report holds every interval so far: the program's output stays empty, and the
// log has each interval once.
TEST(BandwidthTool, RunPrintsNothingAndLogsEachIntervalOnce) {
    desktest::IperfServer server;
    ASSERT_TRUE(server.ready());
    const int nullDevicesBefore = openNullDevices();
    desktest::QtMessageCapture log;
    Recorder recorder;
    std::string printed;
    {
        StandardOutputCapture output;
        lumBandwidthTool tool;
        runToEnd(tool, recorder, clientLine(server.port(), QStringLiteral("-t 3 -i 1 -N")));
        ASSERT_TRUE(recorder.waitFor("finish", 30s));
        printed = output.text();
    }
    EXPECT_EQ(printed, "");

    const int intervals = QJsonDocument::fromJson(recorder.reports().back().toUtf8()).array().size();
    ASSERT_GE(intervals, 2);
    QStringList intervalLines;
    for (const QString& line : log.messages())
        if (line.startsWith(QStringLiteral("BandwidthTool interval "))) intervalLines << line;
    ASSERT_EQ(intervalLines.size(), intervals) << intervalLines.join('\n').toStdString();
    for (int i = 0; i < intervals; ++i) {
        EXPECT_TRUE(intervalLines[i].startsWith(QStringLiteral("BandwidthTool interval %1: {").arg(i + 1)));
        EXPECT_FALSE(intervalLines[i].contains(QLatin1Char('\n')));
    }
    EXPECT_EQ(openNullDevices(), nullDevicesBefore) << "the discarded output is closed with its test";
}

TEST(BandwidthTool, StopEndsARunningTestPromptly) {
    desktest::IperfServer server;
    ASSERT_TRUE(server.ready());
    desktest::QtMessageCapture log;
    Recorder recorder;
    lumBandwidthTool tool;
    runToEnd(tool, recorder, clientLine(server.port(), QStringLiteral("-t 10 -i 1")));
    // Running from start() on, so the owner can ignore a second start request instead of
    // blocking on it.
    EXPECT_TRUE(tool.isRunning());
    ASSERT_TRUE(recorder.waitFor("connect", 10s));
    std::this_thread::sleep_for(1s);

    const auto stopAt = std::chrono::steady_clock::now();
    tool.stop();
    ASSERT_TRUE(recorder.waitFor("finish", 5s));
    const auto took = std::chrono::steady_clock::now() - stopAt;
    EXPECT_LT(took, 2500ms);
    EXPECT_EQ(recorder.milestones(), (Events{"start", "connect", "finish"}));
    EXPECT_TRUE(log.contains(QStringLiteral("StopIperf: 0")));
    // Idle again once the worker's last step is done; 10 s guards against a run that never ends.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (tool.isRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(tool.isRunning());
}

TEST(BandwidthTool, StopRacingTheEndOfRunsNeverCrashes) {
    const uint16_t closedPort = testsupport::free_tcp_port();
    Recorder recorder;  // outlives the tool, whose destructor waits for the last run
    lumBandwidthTool tool;
    tool.setCallbacks(recorder.callbacks());
    tool.setArguments(clientLine(closedPort, QStringLiteral("-t 1")));
    for (int i = 0; i < 20; ++i) {
        tool.start();
        for (int k = 0; k < 50; ++k) tool.stop();
    }
}

// libiperf and libcjson both define the cJSON functions; with libcjson first the
// library reads its 64-bit byte counts back as 32-bit and reports 2147483647.
TEST(BandwidthTool, TransferOverTwoGibibytesReportsItsTrueByteCount) {
    desktest::IperfServer server;
    ASSERT_TRUE(server.ready());
    testsupport::TempDir dir;
    const std::string logFile = dir.file("iperf.json");
    Recorder recorder;
    lumBandwidthTool tool;
    runToEnd(tool, recorder,
             clientLine(server.port(), QStringLiteral("-n 3G -i 0 --logfile %1").arg(QString::fromStdString(logFile))));
    ASSERT_TRUE(recorder.waitFor("finish", 60s));
    EXPECT_EQ(recorder.milestones(), (Events{"start", "connect", "finish"}));

    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(dir.read("iperf.json")));
    ASSERT_TRUE(doc.isObject());
    const QJsonObject end = doc.object().value("end").toObject();
    const double sent = end.value("sum_sent").toObject().value("bytes").toDouble();
    const double received = end.value("sum_received").toObject().value("bytes").toDouble();
    EXPECT_GE(sent, 3.0 * 1024 * 1024 * 1024);
    EXPECT_GT(received, 2147483647.0);
}
