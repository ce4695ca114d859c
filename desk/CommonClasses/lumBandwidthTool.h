#ifndef LUMBANDWIDTHTOOL_H
#define LUMBANDWIDTHTOOL_H

#include <QFuture>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>

#include "CommonClasses/IperfCB.h"
#include "CommonClasses/lumIperfHooks.h"

struct iperf_test;

// Runs an iperf3 client test (towards the headset's iperf3 server) on a pool thread
// and reports it through IperfCB. Only the client role is supported; output is
// always JSON, and every report carries the whole interval list so far. Nothing goes to
// standard output; each interval is logged once, as it arrives.
class lumBandwidthTool : public QObject, private iperfhooks::Listener {
    Q_OBJECT
public:
    explicit lumBandwidthTool(QObject* parent = nullptr);
    // Waits for a run that is still going: its callbacks belong to this tool.
    ~lumBandwidthTool() override;

    // The iperf3 argument line without a program name, e.g. "-c 192.168.1.20 -N".
    void setArguments(const QString& arguments);
    void setCallbacks(const IperfCB& callbacks);
    // Waits until the previous run has ended, then runs the test on Qt's pool.
    void start();
    // Asks a running client test to end; the worker then reports and frees it.
    // Safe from any thread, also while the worker is freeing the test.
    void stop();
    // The worker body.
    void run();
    // True from start() until the worker's run has ended. A start request that comes
    // meanwhile is to be ignored by the owner: start() would block its thread until the
    // running test ends.
    bool isRunning();

private:
    void iperfConnected(iperf_test* test) override;
    void iperfReported(const QString& text) override;
    void iperfClientEnding() override;
    void runTest();
    void finishRun(iperf_test* test);
    void waitUntilIdle();

    QFuture<void> mFuture;

    // Shared by the worker and callers of stop().
    std::mutex mMutex;
    QString mArguments;
    IperfCB mCallbacks;
    iperf_test* mTest = nullptr;
    char mRole = 0;           // the parsed role, 0 until parsed
    int mControlSocket = -1;  // the library's control socket while it is open
    bool mStopRequested = false;
    bool mClientEnded = false;  // the library has ended the client of this run
    bool mRunning = false;      // from start() to the worker's last step
    std::condition_variable mIdle;

    // The worker's own copy for the run under way (touched by the worker only).
    IperfCB mRunCallbacks;
    bool mRunConnected = false;
    int mLoggedIntervals = 0;
};

#endif  // LUMBANDWIDTHTOOL_H
