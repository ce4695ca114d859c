// The update check against a local HTTP server.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "CommonClasses/lumNetworkTool.h"
#include "CommonClasses/lumTimeTool.h"
#include "desk_test_env.h"
#include "http_server.h"
#include "qt_message_capture.h"
#include "services/SettingManager.h"
#include "temp_dir.h"

using namespace std::chrono;

namespace {

// Runs lumNetworkTool::checkIsLatestVersion() against an HTTP server on this machine and checks
// the request it sends, the bool it returns and the signal it emits. The fixture supplies the
// application and a program folder of its own, and pointAt() stores the server's address in the
// settings, which must happen before the check starts. Later tests cover a missing answer, a
// worker thread, a nested call during the wait, and lumTimeTool::wait() by itself.
const char* const kExpectedBody =
    "fittingsName=BeamdeskPC&versionCode=7.2.0.0&sn_code=&platformName=K4D30&client_version=";

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override { desktest::application(); }
    void pointAt(const std::string& base) { SettingManager::instance()->setServerIp(QString::fromStdString(base)); }

    // Declared before folder_, which is built from its path; members are destroyed in reverse
    // order, so the directory outlasts folder_.
    testsupport::TempDir dir_;
    desktest::AppFolder folder_{dir_.path()};
};

// One check's result, taken from the first three signal arguments; check() compares the fourth
// itself.
struct Outcome {
    bool isLast;
    QString version;
    int errorCode;
};

// Runs one check and turns its signal into an Outcome. The spy must exist before the call, because
// the signal is expected by the time the call returns. The returned bool and the first signal
// argument must agree, so isLast stands for both.
Outcome check(lumNetworkTool& tool, bool isNotify = true) {
    QSignalSpy spy(&tool, &lumNetworkTool::checkIsLatestVersionFinished);
    const bool result = tool.checkIsLatestVersion(isNotify);
    EXPECT_EQ(spy.count(), 1);
    // With no signal, takeFirst() would have nothing to take. The code -12345 matches no expected
    // value, so the caller's comparison fails too.
    if (spy.count() != 1) return {result, {}, -12345};
    const QList<QVariant> args = spy.takeFirst();
    EXPECT_EQ(args.at(0).toBool(), result);
    EXPECT_EQ(args.at(3).toBool(), isNotify);  // passed through untouched
    return {args.at(0).toBool(), args.at(1).toString(), args.at(2).toInt()};
}

}  // namespace

TEST(UpdateCheckBody, IsTheFixedFieldsInTheirOrder) {
    EXPECT_EQ(lumNetworkTool::requestBody(QStringLiteral("7.2.0.0")), QString::fromLatin1(kExpectedBody));
}

TEST_F(UpdateCheck, ServerAnswersGiveTheirOutcomes) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        Outcome expected;
        const char* logged;
    };
    // Code 533 means latest, even beside an updateinfo with version 9.0. A 200 reply without an
    // errorcode gives 0, and for an HTTP error the status itself is the code, 500 or 404. A null
    // logged text means that messages are not checked, not that there must be none.
    const Case cases[] = {
        {"latest", 200, R"({"status":"ok","errorcode":533})", {true, "", 533}, nullptr},
        {"newer version",
         200,
         R"({"status":"ok","updateinfo":{"fittings":"BeamdeskPC","version":"7.3.0.0","platform":"K4D30",)"
         R"("url":"http://127.0.0.1/setup.exe","checkcode":"a","checkcodeB":"b"}})",
         {false, "7.3.0.0", 0},
         nullptr},
        {"code wins over update",
         200,
         R"({"status":"ok","errorcode":533,"updateinfo":{"version":"9.0"}})",
         {true, "", 533},
         nullptr},
        {"other code", 200, R"({"status":"fail","errorcode":401})", {false, "", 401}, nullptr},
        {"not json", 200, "<html>maintenance</html>", {false, "", 0}, "Unable to read json data"},
        {"empty object", 200, "{}", {false, "", 0}, nullptr},
        {"server error", 500, R"({"status":"error"})", {false, "", 500}, "error: "},
        {"not found", 404, "nothing here", {false, "", 404}, "error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so requests() below holds this case's request alone.
        desktest::HttpServer server(c.status, c.body);
        ASSERT_TRUE(server.ready());
        pointAt(server.base());
        desktest::QtMessageCapture log;
        lumNetworkTool tool;
        const Outcome outcome = check(tool);
        EXPECT_EQ(outcome.isLast, c.expected.isLast);
        EXPECT_EQ(outcome.version, c.expected.version);
        EXPECT_EQ(outcome.errorCode, c.expected.errorCode);
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.messages().join('\n').toStdString();
        }

        const auto requests = server.requests();
        // Catches a repeated request, and stops the test before requests[0] could index an empty
        // list.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].value("method").toString(), "POST");
        EXPECT_EQ(requests[0].value("path").toString(), "/api/new/fittings");
        EXPECT_EQ(requests[0].value("body").toString(), QString::fromLatin1(kExpectedBody));
        EXPECT_EQ(requests[0].value("content_type").toString(), "application/x-www-form-urlencoded");
    }
}

TEST_F(UpdateCheck, NoAnswerGives999WithinTheFiveSecondBound) {
    enum Where { SilentServer, ClosedPort, BuiltInAddress };
    struct Case {
        const char* name;
        Where where;
    };
    for (const Case c : {Case{"silent server", SilentServer}, Case{"closed port", ClosedPort},
                         Case{"built-in address, which names no real host", BuiltInAddress}}) {
        SCOPED_TRACE(c.name);
        // Declared outside the branches so that the silent server lives until the check has ended;
        // in the other cases it stays null.
        std::unique_ptr<desktest::HttpServer> server;
        if (c.where == SilentServer) {
            server = std::make_unique<desktest::HttpServer>(0, "");
            ASSERT_TRUE(server->ready());
            pointAt(server->base());
        } else if (c.where == ClosedPort) {
            // The port was just found free, so nothing is expected to listen there and the
            // connection is refused.
            pointAt("http://127.0.0.1:" + std::to_string(testsupport::free_tcp_port()));
        } else {
            // The earlier cases stored an address through pointAt(). Removing the settings file
            // takes it away, so the check falls back to its built-in one.
            QFile::remove(QString::fromStdString(dir_.file("beamdesk.ini")));
        }
        desktest::QtMessageCapture log;
        lumNetworkTool tool;
        const auto begin = steady_clock::now();
        const Outcome outcome = check(tool, false);
        const auto took = steady_clock::now() - begin;
        EXPECT_FALSE(outcome.isLast);
        EXPECT_EQ(outcome.errorCode, 999);
        EXPECT_TRUE(log.contains(QStringLiteral("error: network invalid.")));
        // Guards an endless wait: the check gives up at its 5 s bound, late only by how slowly a
        // busy machine runs the event loop.
        EXPECT_LT(took, milliseconds(15000));
        if (c.where == ClosedPort) {
            // A refused connection ends the wait at once (well under 100 ms), not at the 5 s bound.
            EXPECT_LT(took, milliseconds(4500));
        }
    }
}

TEST_F(UpdateCheck, RunsOnAWorkerThreadAndDeliversToTheWindowThread) {
    desktest::HttpServer server(200, R"({"status":"ok","errorcode":533})");
    ASSERT_TRUE(server.ready());
    pointAt(server.base());

    QObject receiver;  // lives on this thread, like the settings page
    QList<int> codes;
    bool onThisThread = false;
    QFuture<bool> future = QtConcurrent::run([&] {
        // Created inside the lambda so that the tool belongs to the worker thread and not to the
        // window thread.
        lumNetworkTool tool;
        // The receiver lives on another thread than the emitter, so Qt queues the call with copies
        // of its arguments. It can therefore still arrive after the tool is gone, and codes and
        // onThisThread are written on the receiver's thread.
        QObject::connect(&tool, &lumNetworkTool::checkIsLatestVersionFinished, &receiver,
                         [&](bool, QString, int code, bool) {
                             codes.append(code);
                             onThisThread = QThread::currentThread() == receiver.thread();
                         });
        return tool.checkIsLatestVersion(false);
    });
    // Guards a result that never arrives; the check itself gives up after 5 s.
    const auto deadline = steady_clock::now() + seconds(60);
    // The queued call runs only while this thread processes events. Blocking in future.result()
    // first would leave codes empty.
    while (codes.isEmpty() && steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(future.result());
    EXPECT_EQ(codes, QList<int>{533});
    EXPECT_TRUE(onThisThread);
}

// The wait runs every event of the window thread; a second click must not start a
// second check inside the first.
TEST_F(UpdateCheck, ACheckCannotBeEnteredAgainWhileItWaits) {
    desktest::HttpServer server(200, R"({"status":"ok","errorcode":533})");
    ASSERT_TRUE(server.ready());
    pointAt(server.base());
    lumNetworkTool tool;
    QSignalSpy spy(&tool, &lumNetworkTool::checkIsLatestVersionFinished);
    int nestedCalls = 0;
    // Starts as true, so the false expected below can only come from the nested call.
    bool nestedResult = true;
    // A zero timer fires once events are processed, which first happens inside the outer check's
    // wait. The lambda thus calls the same tool again on the same thread.
    QTimer::singleShot(0, [&] {
        ++nestedCalls;
        nestedResult = tool.checkIsLatestVersion(true);
    });
    EXPECT_TRUE(tool.checkIsLatestVersion(false));
    EXPECT_EQ(nestedCalls, 1);
    EXPECT_FALSE(nestedResult);
    ASSERT_EQ(spy.count(), 1);  // only the outer check reports
    EXPECT_EQ(spy.at(0).at(2).toInt(), 533);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdateCheck, WaitEndsAtTheSignalOrAtTheTimeout) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(100);
    auto begin = steady_clock::now();
    // The first argument is in seconds, the timer above in milliseconds.
    lumTimeTool::wait(5, &timer, SIGNAL(timeout()));
    // Ended by the signal after 100 ms, not by the 5 s time-out.
    EXPECT_LT(steady_clock::now() - begin, milliseconds(4500));

    begin = steady_clock::now();
    lumTimeTool::wait(1);
    const auto took = steady_clock::now() - begin;
    // Allows the 1 s wait to end 50 ms early, the 5 percent that Qt's coarse timers may be off.
    EXPECT_GE(took, milliseconds(950));
    // Guards a wait that does not end at its time-out; a busy machine only makes it late.
    EXPECT_LT(took, milliseconds(10000));
}
