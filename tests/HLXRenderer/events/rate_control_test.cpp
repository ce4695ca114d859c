// Rate control from the headset's reports: the ladder, the thresholds, a scripted run through the
// levels with the hold-off and the direct drop, reports that are too short, and the worker on
// its fixed port in a network of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "events/RateControl.h"
#include "events/RateDecision.h"
#include "network_namespace.h"
#include "plat/log_capture.h"
#include "process.h"

namespace {

using HLX::RateControl;
using HLX::RateDecision;

// One window of reports at fps 72 (13 reports) of which `emptyQueue` report 0 pending.
void Window(RateDecision& d, int emptyQueue) {
    // The zeros come first, so emptyQueue 5 gives five 0s and eight 3s, a measurement of 5. The
    // decision must be at the start of a window, or the 13 reports would straddle two
    // measurements.
    for (int i = 0; i < 13; ++i) d.AddReport(i < emptyQueue ? 0u : 3u);
}

TEST(RateDecision, ThresholdsAndWindowFollowTheFrameRate) {
    RateDecision d(72);
    // 1000 / 72 is 13.9, cut to 13.
    EXPECT_EQ(d.FrameIntervalMs(), 13);
    EXPECT_EQ(std::vector<int32_t>(d.UpThresholds(), d.UpThresholds() + 3), (std::vector<int32_t>{13, 8, 10}));
    // Indexed by level: the script in the next test drops from level 0 at 5 but not at 6, and from
    // level 1 at 8 but not at 9. The 0 for the lowest level can never be undercut, so there is no
    // drop from there.
    EXPECT_EQ(std::vector<int32_t>(d.DownThresholds(), d.DownThresholds() + 3), (std::vector<int32_t>{6, 9, 0}));
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(d.AddReport(0));
    EXPECT_TRUE(d.AddReport(0)) << "a measurement every 13 reports";
    // The newest window sits in the last of the four slots.
    EXPECT_EQ(d.Measurements()[3], 13);

    // Each level halves both rates: 50, 25 and 12.5 million, and for the maximum 80 million / 4 =
    // 20 million at level 2.
    RateControl control(50000000, 80000000, 72);
    EXPECT_EQ(control.BitrateAt(0), 50000000u);
    EXPECT_EQ(control.BitrateAt(1), 25000000u);
    EXPECT_EQ(control.BitrateAt(2), 12500000u);
    EXPECT_EQ(control.MaxBitrateAt(2), 20000000u);
    EXPECT_EQ(control.Level(), 0);
}

// A change sets the hold-off to 2 and each later window takes one off. The window that brings it
// to 0 is still not judged, so 26 reports pass before the level can move again.
TEST(RateDecision, DropsAtOnceClimbsStepByStepAndHoldsOffAfterEveryChange) {
    struct Step {
        const char* what;
        int emptyQueue;
        int32_t level, holdOff;
    };
    // Windows seen during a hold-off still enter the history, and a change does not empty it.
    // After the first drop the last four are 5, 13, 13, 13, then 13 four times, which climbs. The
    // next climb comes only three windows later, on 13, 13, 13, 9, the first of which had caused
    // the climb before.
    const Step script[] = {
        {"one bad window drops to a quarter", 5, 2, 2},
        {"hold-off", 13, 2, 1},
        {"hold-off", 13, 2, 0},
        {"the bad window is still among the last four", 13, 2, 0},
        {"four good windows climb one step", 13, 1, 2},
        {"hold-off", 13, 1, 1},
        {"hold-off", 13, 1, 0},
        {"four windows of at least 8 with the newest at least 9", 9, 0, 2},
        {"hold-off", 13, 0, 1},
        {"hold-off", 13, 0, 0},
        {"at full rate a window of 6 is still fine", 6, 0, 0},
        {"but not four good in a row", 13, 0, 0},
        {"a window of 5 drops again", 5, 2, 2},
        {"hold-off", 0, 2, 1},
        {"hold-off", 0, 2, 0},
        {"at a quarter a bad window starts no hold-off", 0, 2, 0},
        {"still bad", 13, 2, 0},
        {"still among the last four", 13, 2, 0},
        {"still among the last four", 13, 2, 0},
        {"good again", 13, 1, 2},
        {"hold-off", 13, 1, 1},
        {"hold-off", 13, 1, 0},
        {"at half rate a newest window below 9 drops to a quarter", 8, 2, 2},
    };
    // One decision runs through the whole script, so each row depends on all rows above it; a row
    // put in or taken out shifts the history and hold-off of those after it.
    RateDecision d(72);
    int step = 0;
    for (const auto& s : script) {
        SCOPED_TRACE(std::to_string(step++) + ": " + s.what);
        Window(d, s.emptyQueue);
        EXPECT_EQ(d.Level(), s.level);
        EXPECT_EQ(d.HoldOff(), s.holdOff);
    }
}

TEST(RateDecision, ReportsAndFrameRatesOutsideTheUsualRange) {
    // The count is the little-endian word at bytes 4 to 7, here 0x0201. The 9s in front would show
    // up in the result if the offset were wrong.
    const uint8_t full[8] = {9, 9, 9, 9, 0x01, 0x02, 0, 0};
    EXPECT_EQ(HLX::ParseRateReport(full, 8), 0x0201u);
    EXPECT_FALSE(HLX::ParseRateReport(full, 7)) << "a report without its count is ignored";
    EXPECT_FALSE(HLX::ParseRateReport(nullptr, 0));

    RateDecision fast(2000);  // a frame interval of 0 ms
    EXPECT_TRUE(fast.AddReport(0)) << "every report is a window of its own rather than one that never ends";
    // A frame rate of 0 is handled like 1 frame per second and must not reach the division.
    RateDecision broken(0);
    EXPECT_EQ(broken.FrameIntervalMs(), 1000);

    RateControl control(1000, 2000, 72);
    // Three windows' worth of reports that are one byte short; if their pending count were used,
    // the level would drop.
    for (int i = 0; i < 13 * 3; ++i) control.ProcessReport(full, 7);
    EXPECT_EQ(control.Level(), 0);
    const uint8_t busy[8] = {0, 0, 0, 0, 5, 0, 0, 0};
    // No report of the 13 has an empty queue, and 0 is below the threshold of 6, so the level goes
    // straight to 2 and 1000 and 2000 become 250 and 500.
    for (int i = 0; i < 13; ++i) control.ProcessReport(busy, sizeof busy);
    EXPECT_EQ(control.Level(), 2);
    EXPECT_EQ(control.Bitrate(), 250u);
    EXPECT_EQ(control.MaxBitrate(), 500u);
}

TEST(RateControl, WorkerFollowsReportsOnItsPortAndStops) {
    if (!testsupport::can_use_netns()) GTEST_SKIP() << "network namespaces need root and the ip tool";
    testsupport::run_in_child([] {
        std::string why;
        // The report port is fixed: a network of the test's own keeps it from the machine's.
        if (!netns::EnterPrivateNetwork(&why)) {
            std::fprintf(stderr, "no private network: %s\n", why.c_str());
            return;
        }
        plat::LogCapture log;
        RateControl control(40000000, 60000000, 72);
        ASSERT_EQ(control.Start(), 0);
        EXPECT_TRUE(log.contains("RateControl::RateControl starting the workerthread"));
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(RateControl::kReportPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Longer than the 8 bytes needed: the pending count of 7 is still read from bytes 4 to 7.
        const uint8_t busy[12] = {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
        // Sends busy reports until the worker has dropped the rate; the bound only guards against
        // a worker that never hears them.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (control.Level() != 2 && std::chrono::steady_clock::now() < end) {
            ::sendto(s, busy, sizeof busy, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::yield();
        }
        // The loop also ends when time runs out, so the level is checked again here.
        EXPECT_EQ(control.Level(), 2);
        EXPECT_EQ(control.Bitrate(), 10000000u);
        ::close(s);
        control.Uninitialize();
        EXPECT_FALSE(control.IsRunning());
        EXPECT_TRUE(log.contains("RateControl::ProcessLoop stopped"));

        RateControl second(1, 1, 72);
        // The first control is still alive at this point, so it is Uninitialize, not its
        // destructor, that must have released the port.
        EXPECT_EQ(second.Start(), 0) << "the port is free again once the first let go of it";
    });
}

TEST(RateControl, StartReportsAPortInUse) {
    if (!testsupport::can_use_netns()) GTEST_SKIP() << "network namespaces need root and the ip tool";
    testsupport::run_in_child([] {
        std::string why;
        if (!netns::EnterPrivateNetwork(&why)) return;
        plat::LogCapture log;
        RateControl first(1, 1, 72), second(1, 1, 72);
        ASSERT_EQ(first.Start(), 0);
        // This is E_FAIL as a signed number. The first control has to stay alive and running until
        // here to keep the port taken.
        EXPECT_EQ(second.Start(), static_cast<int32_t>(0x80004005u));
        EXPECT_TRUE(log.contains("RateControl::RateControl bind failed"));
    });
}

}  // namespace
