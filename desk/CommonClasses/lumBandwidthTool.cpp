#include "CommonClasses/lumBandwidthTool.h"

#include <cstdint>
// libiperf's header needs the fixed-width types first.
#include <iperf_api.h>
#include <getopt.h>
#include <sys/socket.h>

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>
#include <csignal>
#include <cstdio>

#include "CommonClasses/lumIperfArguments.h"
#include "CommonClasses/lumIperfResults.h"

namespace {

const char* const kDefaultsFailed = "BandwidthTool  Set Iperf to default failed";
const char* const kParseFailed = "BandwidthTool  Parse Iperf arguments failed";
const char* const kClientOnly = "BandwidthTool  Only support Iperf client mode on Windows";
const char* const kClientFailed = "BandwidthTool Iperf client might abnormal, refer to the error list.";

// Stands in the place of the program name, where getopt expects one.
const char* const kProgramWord = "UseThisToMakeGETOPTWork";

// The library parses with getopt, whose state is global: one parse at a time, and
// each one starts afresh.
std::mutex gParseMutex;

int parseArguments(iperf_test* test, const QString& arguments) {
    const QStringList words = splitIperfArguments(QString::fromLatin1(kProgramWord) + QLatin1Char(' ') + arguments);
    QString reason;
    if (!iperfArgumentsAreSafe(words, &reason)) {
        qDebug().noquote() << "BandwidthTool  refused argument line:" << reason;
        return -1;
    }
    IperfArgumentVector argv(words);
    std::lock_guard lock(gParseMutex);
    optind = 0;  // glibc: start a new scan
    return iperf_parse_arguments(test, argv.count(), argv.data());
}

// In JSON mode the library answers a failed client run with 0 and an "error" key.
bool jsonReportsError(iperf_test* test) {
    const char* output = iperf_get_test_json_output_string(test);
    return output && iperfOutputReportsError(QByteArray(output));
}

// The library prints its whole JSON result to its output file, standard output unless a log
// file is named: the program's standard output is no place for it (the results reach the
// owner through the callbacks and the log).
constexpr const char* kDiscardedOutput = "/dev/null";

// Whether the argument line names a log file (getopt also takes a long option's unambiguous
// beginning, "--logf").
bool namesLogFile(const QString& arguments) {
    static const QString option = QStringLiteral("--logfile");
    for (const QString& word : splitIperfArguments(arguments)) {
        const QString name = word.section(QLatin1Char('='), 0, 0);
        if (name.size() >= 4 && option.startsWith(name)) return true;
    }
    return false;
}

// The client run opens the output file the test names; a log file of the argument line stays.
void discardLibraryOutput(iperf_test* test, const QString& arguments) {
    if (!namesLogFile(arguments)) iperf_set_test_logfile(test, kDiscardedOutput);
}

// Freeing a test leaves the output file it opened open.
void closeLibraryOutput(iperf_test* test) {
    FILE* output = iperf_get_test_outfile(test);
    if (output && output != stdout && output != stderr) iperf_close_logfile(test);
}

void ignoreBrokenPipes() {
    // The library writes to its sockets without MSG_NOSIGNAL; a server that goes away
    // must not end the program.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

lumBandwidthTool::lumBandwidthTool(QObject* parent) : QObject(parent) {}

lumBandwidthTool::~lumBandwidthTool() {
    waitUntilIdle();
}

void lumBandwidthTool::setArguments(const QString& arguments) {
    std::lock_guard lock(mMutex);
    mArguments = arguments;
}

void lumBandwidthTool::setCallbacks(const IperfCB& callbacks) {
    std::lock_guard lock(mMutex);
    mCallbacks = callbacks;
}

void lumBandwidthTool::start() {
    waitUntilIdle();
    {
        std::lock_guard lock(mMutex);
        mRunning = true;
    }
    mFuture = QtConcurrent::run([this] { run(); });
}

bool lumBandwidthTool::isRunning() {
    std::lock_guard lock(mMutex);
    return mRunning;
}

void lumBandwidthTool::waitUntilIdle() {
    mFuture.waitForFinished();
    // The run's own end, seen through this mutex: everything the worker wrote is
    // visible here once it reports idle.
    std::unique_lock lock(mMutex);
    mIdle.wait(lock, [this] { return !mRunning; });
}

void lumBandwidthTool::stop() {
    std::lock_guard lock(mMutex);
    if (!mTest) {
        qDebug() << "Iperf was not initialized.";
        return;
    }
    if (mRole == 's') {
        qDebug() << "Only support Iperf client mode on Windows.";
        return;
    }
    // Ending the client here would run the library's end steps on this thread while
    // the worker is inside the same test (sockets closed twice, the test changed under
    // the worker). Shutting the control connection down instead wakes the worker,
    // which ends the client itself; a test still connecting ends as soon as it
    // connects.
    mStopRequested = true;
    int result = 0;
    if (mControlSocket >= 0) result = ::shutdown(mControlSocket, SHUT_RDWR);
    if (result < 0) iperf_delete_pidfile(mTest);
    qDebug() << "StopIperf:" << result;
}

void lumBandwidthTool::run() {
    runTest();
    // Notified under the lock: a waiter may destroy the tool as soon as it can take
    // the lock again.
    std::lock_guard lock(mMutex);
    mRunning = false;
    mIdle.notify_all();
}

void lumBandwidthTool::runTest() {
    ignoreBrokenPipes();
    QString arguments;
    {
        std::lock_guard lock(mMutex);
        arguments = mArguments;
        mRunCallbacks = mCallbacks;
        mRole = 0;
        mControlSocket = -1;
        mStopRequested = false;
        mClientEnded = false;
    }
    mRunConnected = false;
    mLoggedIntervals = 0;
    const IperfCB& cb = mRunCallbacks;

    iperf_test* test = iperf_new_test();
    if (!test) {
        if (cb.OnError) cb.OnError(QString::fromLatin1(kDefaultsFailed), -1);
        return;
    }
    iperfhooks::attach(test, this);
    {
        std::lock_guard lock(mMutex);
        mTest = test;
    }

    int result = iperf_defaults(test);
    if (result < 0) {
        if (cb.OnError) cb.OnError(QString::fromLatin1(kDefaultsFailed), result);
        finishRun(test);
        return;
    }

    result = parseArguments(test, arguments);
    if (result < 0) {
        if (cb.OnError) cb.OnError(QString::fromLatin1(kParseFailed), result);
        finishRun(test);
        return;
    }
    const char role = iperf_get_test_role(test);
    {
        std::lock_guard lock(mMutex);
        mRole = role;
    }
    if (role == 's') {
        if (cb.OnError) cb.OnError(QString::fromLatin1(kClientOnly), -1);
        finishRun(test);
        return;
    }

    iperf_set_test_json_output(test, 1);
    discardLibraryOutput(test, arguments);
    if (cb.OnStart) cb.OnStart();
    result = iperf_run_client(test);
    const bool failed = result < 0 || jsonReportsError(test);

    bool endClient = false;
    bool stopped = false;
    {
        std::lock_guard lock(mMutex);
        // The library ends the client itself on every path that made a connection;
        // ending it again would close its sockets a second time.
        endClient = !mClientEnded && mControlSocket >= 0;
        stopped = mStopRequested;
    }
    // A run the owner stopped ends without an error report.
    if (failed && !stopped && cb.OnError) cb.OnError(QString::fromLatin1(kClientFailed), result < 0 ? result : -1);
    if (endClient && iperf_client_end(test) < 0) iperf_delete_pidfile(test);
    if (cb.OnFinish) cb.OnFinish();
    finishRun(test);
}

void lumBandwidthTool::finishRun(iperf_test* test) {
    {
        // From here on stop() finds no test, so it never touches the one freed below.
        std::lock_guard lock(mMutex);
        mTest = nullptr;
        mControlSocket = -1;
    }
    iperfhooks::detach(test);
    closeLibraryOutput(test);
    iperf_free_test(test);
    mRunCallbacks = IperfCB();
}

void lumBandwidthTool::iperfConnected(iperf_test* test) {
    {
        std::lock_guard lock(mMutex);
        mControlSocket = iperf_get_control_socket(test);
        if (mStopRequested && mControlSocket >= 0) ::shutdown(mControlSocket, SHUT_RDWR);
    }
    mRunConnected = true;
    if (mRunCallbacks.OnConnect) mRunCallbacks.OnConnect();
}

void lumBandwidthTool::iperfReported(const QString& text) {
    // A client that never reached its server has no results; the library's end steps
    // still call the reporter, which would only give an empty list.
    if (!mRunConnected) return;
    // Each report holds every interval so far: only the new ones go to the log.
    const QStringList fresh = iperfIntervalsFrom(text, mLoggedIntervals);
    for (const QString& interval : fresh)
        qDebug().noquote() << QStringLiteral("BandwidthTool interval %1: %2").arg(++mLoggedIntervals).arg(interval);
    if (mRunCallbacks.OnReport) mRunCallbacks.OnReport(text);
}

void lumBandwidthTool::iperfClientEnding() {
    std::lock_guard lock(mMutex);
    mClientEnded = true;
    mControlSocket = -1;  // the library closes it now
}
