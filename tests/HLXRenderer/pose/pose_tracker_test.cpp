// What the receiver makes of datagrams, driven with a test clock (no sockets).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <limits>
#include <vector>

#include "plat/log_capture.h"
#include "pose/FrameStartCorrector.h"
#include "pose/PoseTracker.h"
#include "pose_test_support.h"

namespace {

using headset_sim::EncodePoseDatagram;
using headset_sim::PoseDatagram;
using posetest::Datagram;

// One second in nanoseconds, the unit of the test clock.
constexpr int64_t kSecond = 1'000'000'000;

// Encodes the datagram and hands it to the tracker as if it arrived at nowNs. True means that the
// datagram was well formed, not that its pose was stored.
bool Feed(HLX::PoseTracker& tracker, const PoseDatagram& d, int64_t nowNs, const char* sender = "10.0.0.7") {
    const std::vector<uint8_t> bytes = EncodePoseDatagram(d);
    return tracker.HandleDatagram(bytes.data(), bytes.size(), sender, nowNs);
}

// A datagram replaces the stored pose if its timestamp is higher, or if it is more than 500000
// lower.
TEST(PoseTrackerTest, AcceptanceRule) {
    struct Row {
        uint32_t stored;
        uint32_t incoming;
        bool replaces;
    };
    // The rows stand on both sides of the limit: from 6000000, a drop to 5500000 is refused and a
    // drop to 5499999 is taken. The jump from 1000 to 0xFFFFFFFF must count as forward, which a
    // signed 32-bit difference would get wrong.
    const Row rows[] = {
        {1000, 900, false},                              // 100 below
        {6000000, 5600000, false},                       // 400000 below
        {6000000, 5500000, false},                       // exactly 500000 below
        {6000000, 5499999, true},                        // more than 500000 below: a restarted headset clock
        {6000000, 5000000, true},  {1000, 1000, false},  // repeated
        {1000, 1001, true},        {1000, 0xFFFFFFFFu, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.stored) + " then " + std::to_string(row.incoming));
        HLX::PoseTracker tracker;
        ASSERT_TRUE(Feed(tracker, Datagram(row.stored, 1.0f), kSecond));
        // A refused timestamp still counts as a handled datagram, so true is expected in every
        // row.
        ASSERT_TRUE(Feed(tracker, Datagram(row.incoming, 2.0f), 2 * kSecond));
        const PoseRecord pose = tracker.Pose();
        EXPECT_EQ(pose.valid, 1);
        EXPECT_EQ(pose.position[0], row.replaces ? 2.0f : 1.0f);
        EXPECT_EQ(pose.timestamp, row.replaces ? row.incoming : row.stored);
    }
}

TEST(PoseTrackerTest, StoresThePoseWithTheLocalReceiveTime) {
    HLX::PoseTracker tracker;
    PoseDatagram d = Datagram(5000, 0.25f);
    d.depth = 7.0f;
    ASSERT_TRUE(Feed(tracker, d, 3 * kSecond + 4567));
    const PoseRecord pose = tracker.Pose();
    EXPECT_EQ(pose.valid, 1);
    EXPECT_EQ(pose.timestamp, 5000u);
    EXPECT_EQ(pose.depth, 7.0f);
    // 3 seconds and 4567 ns are 3000004.567 µs, and the fraction is cut off.
    EXPECT_EQ(pose.poseTime, 3'000'004u);
    EXPECT_EQ(pose.orientation[3], 1.0f);
    EXPECT_EQ(tracker.HeadsetAddress(), "10.0.0.7");
}

// One missing byte is enough to refuse the datagram. The sender's address, the pose and the time
// pair must all stay as they were, so a stranger's junk cannot take the headset's place.
TEST(PoseTrackerTest, MalformedDatagramChangesNothing) {
    HLX::PoseTracker tracker;
    std::vector<uint8_t> bytes = EncodePoseDatagram(Datagram(5000, 1.0f));
    bytes.pop_back();
    EXPECT_FALSE(tracker.HandleDatagram(bytes.data(), bytes.size(), "10.0.0.9", kSecond));
    EXPECT_FALSE(tracker.HasHeadsetAddress());
    EXPECT_EQ(tracker.Pose().valid, 0);
    const HLX::TimePair pair = tracker.TimePairSource().Read();
    EXPECT_EQ(pair.localUs, 0.0);
}

TEST(PoseTrackerTest, AFloodOfBadDatagramsIsNotLoggedOneByOne) {
    HLX::PoseTracker tracker;
    plat::LogCapture log;
    // 20 bytes are fewer than the 108 that a datagram has at the least, so each one is refused.
    const uint8_t junk[20] = {};
    for (int i = 0; i < 2500; ++i) tracker.HandleDatagram(junk, sizeof junk, "10.0.0.9", kSecond);
    EXPECT_EQ(log.count("Ignoring malformed pose datagram"), 3u);  // the 1st, 1000th and 2000th
}

// Word k of a record holds base + k, so the value found in a pose word tells which record word it
// was copied from.
TEST(PoseTrackerTest, ControllersFollowTheWordMapping) {
    HLX::PoseTracker tracker;
    ASSERT_TRUE(Feed(tracker, Datagram(5000, 0.0f, 3), kSecond));
    EXPECT_EQ(tracker.State().controllerCount, 2u);

    // ControllerPose word -> controller record word.
    std::vector<std::pair<int, int>> mapping = {{13, 8}, {30, 7}, {31, 9}, {32, 38}};
    // Pose words 7 to 9 come from record words 13 to 15, words 10 to 12 keep their place, words 14
    // to 29 come from 22 to 37, and words 34 to 39 from 16 to 21.
    for (int w = 7; w <= 9; ++w) mapping.push_back({w, w + 6});
    for (int w = 10; w <= 12; ++w) mapping.push_back({w, w});
    for (int w = 14; w <= 29; ++w) mapping.push_back({w, w + 8});
    for (int w = 34; w <= 39; ++w) mapping.push_back({w, w - 18});
    for (uint32_t index = 0; index < 2; ++index) {
        const ControllerPose c = tracker.Controller(index);
        const uint32_t base = 1000u * (index + 1);
        EXPECT_EQ(c.position[0], 0.5f * static_cast<float>(index + 1));
        EXPECT_EQ(c.orientation[3], 1.0f);
        for (auto [word, recordWord] : mapping) {
            SCOPED_TRACE("controller " + std::to_string(index) + " word " + std::to_string(word));
            // For controller 1, pose word 14 must hold 2000 + 22 = 2022.
            EXPECT_EQ(HLX::ControllerPoseWord(c, static_cast<size_t>(word)), base + static_cast<uint32_t>(recordWord));
        }
        EXPECT_EQ(HLX::ControllerPoseWord(c, 33), 0u);  // the upper half of the zero-extended word 38
    }
    // An index with no stored controller gives a recognisable absent pose instead of an error: the
    // largest float as position and 1 in word 31.
    const ControllerPose absent = tracker.Controller(2);
    EXPECT_EQ(absent.position[0], std::numeric_limits<float>::max());
    EXPECT_EQ(HLX::ControllerPoseWord(absent, 31), 1u);
}

// The tracker calls back on the thread that feeds it, so the events are complete as soon as Feed
// returns.
TEST(PoseTrackerTest, CallbacksPerDatagramAndAfterATimeout) {
    HLX::PoseTracker tracker;
    posetest::RecordingCallback callback;
    tracker.SetCallback(&callback);

    ASSERT_TRUE(Feed(tracker, Datagram(1000), kSecond));
    auto events = callback.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "hmd");
    EXPECT_FALSE(events[0].null);
    EXPECT_EQ(events[0].state.controllerCount, 0u);

    callback.Clear();
    ASSERT_TRUE(Feed(tracker, Datagram(2000, 0.0f, 2), kSecond));
    events = callback.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind, "controller");
    EXPECT_EQ(events[1].index, 0u);
    EXPECT_EQ(events[2].index, 1u);
    EXPECT_EQ(events[2].controller.position[0], 1.0f);

    // An overtaken datagram is not stored, but the host still hears it.
    callback.Clear();
    // 1500 is 500 below the stored 2000. The datagram carries no controllers, so the single event
    // is the head pose.
    ASSERT_TRUE(Feed(tracker, Datagram(1500), kSecond));
    EXPECT_EQ(callback.Events().size(), 1u);
    EXPECT_EQ(tracker.Pose().timestamp, 2000u);

    callback.Clear();
    // The timeout sends null for the head and for both controller indexes, and resets the stored
    // pose and controllers.
    tracker.HandleTimeout();
    events = callback.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].null && events[0].kind == "hmd");
    EXPECT_TRUE(events[1].null && events[1].index == 0);
    EXPECT_TRUE(events[2].null && events[2].index == 1);
    EXPECT_EQ(tracker.Pose().valid, 0);
    for (uint32_t i = 0; i < 2; ++i) {
        const ControllerPose c = tracker.Controller(i);
        EXPECT_EQ(HLX::ControllerPoseWord(c, 31), 1u);
        EXPECT_EQ(c.words32to33, ~uint64_t{0});
    }
}

// The timestamp rises with the frame counter, so the datagrams of a test are not refused as
// overtaken.
PoseDatagram WithFrameCounter(uint64_t frameCounter) {
    PoseDatagram d = Datagram(static_cast<uint32_t>(frameCounter + 1));
    d.frameCounter = frameCounter;
    return d;
}

// The rate is measured between two datagrams whose frame counters are multiples of 1000 and
// exactly 1000 apart.
TEST(PoseTrackerTest, FrameRateFromTheHeadsetFrameCounter) {
    HLX::PoseTracker tracker;
    ASSERT_TRUE(tracker.SetFrameRate(72.0f));
    // The first multiple only starts the measurement, so the rate that was set stays.
    Feed(tracker, WithFrameCounter(5000), 10 * kSecond);
    EXPECT_EQ(tracker.FrameRate(), 72.0f);
    // 1000 frames in 12.5 s make 80 frames per second.
    Feed(tracker, WithFrameCounter(6000), 10 * kSecond + 12'500'000'000);
    EXPECT_FLOAT_EQ(tracker.FrameRate(), 80.0f);

    // Not exactly 1000 frames after the previous multiple: no estimate.
    Feed(tracker, WithFrameCounter(8000), 40 * kSecond);
    EXPECT_FLOAT_EQ(tracker.FrameRate(), 80.0f);
    // Without synchronisation the counter is not looked at.
    tracker.SetSynchronize(false);
    Feed(tracker, WithFrameCounter(9000), 41 * kSecond);
    EXPECT_FLOAT_EQ(tracker.FrameRate(), 80.0f);
}

// 2501 datagrams give 2500 estimates, as the first has none before it to be measured against.
TEST(PoseTrackerTest, AFloodOfImplausibleFrameRatesIsNotLoggedOneByOne) {
    HLX::PoseTracker tracker;
    plat::LogCapture log;
    // Each datagram 1000 frames on from the last, all at one time: an infinite rate every time.
    for (uint64_t i = 1; i <= 2501; ++i) Feed(tracker, WithFrameCounter(1000 * i), kSecond);
    EXPECT_EQ(log.count("ignoring implausible headset frame rate"), 3u);  // the 1st, 1000th and 2000th
    EXPECT_TRUE(log.contains("(2000 ignored)"));
}

TEST(PoseTrackerTest, ImplausibleFrameRatesAreIgnored) {
    HLX::PoseTracker tracker;
    ASSERT_TRUE(tracker.SetFrameRate(90.0f));
    for (float fps :
         {0.0f, -72.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e9f}) {
        // A refused rate returns false and leaves the 90 Hz in place. NaN needs care here, because
        // every ordered comparison with it is false.
        EXPECT_FALSE(tracker.SetFrameRate(fps));
    }
    EXPECT_EQ(tracker.FrameRate(), 90.0f);

    // A hostile burst: multiples of 1000 frames with no time, a nanosecond, or an hour between.
    int64_t now = kSecond;
    // With 1000 frames per step, a gap of 0 divides by zero, 1000 ns gives 1e9 Hz, an hour gives
    // about 0.28 Hz, and a clock that runs backwards gives a negative rate.
    const int64_t gaps[] = {0, 0, 1, 1000, 3600 * kSecond, -5 * kSecond};
    uint64_t frame = 1000;
    Feed(tracker, WithFrameCounter(frame), now);
    for (int64_t gap : gaps) {
        now += gap;
        frame += 1000;
        Feed(tracker, WithFrameCounter(frame), now);
        const float rate = tracker.FrameRate();
        EXPECT_TRUE(std::isfinite(rate) && rate >= HLX::kMinFrameRate && rate <= HLX::kMaxFrameRate) << rate;
    }
    // Not one of the estimates was taken, so the rate is still exactly the one that was set.
    EXPECT_EQ(tracker.FrameRate(), 90.0f);
}

// Runs the corrector through windows of 50 timing items with these event counters (each window
// is preceded by the 5 settling items); returns the correction of each window.
std::vector<float> Corrections(const std::vector<uint64_t>& eventCounters) {
    HLX::FrameStartCorrector corrector;
    std::vector<float> out;
    bool first = true;
    for (uint64_t events : eventCounters) {
        float correction = 0.0f;
        // The settling items come after a completed window, so the first window has none before
        // it.
        if (!first) {
            EXPECT_FALSE(corrector.Observe(5, events, correction));  // settling
        }
        first = false;
        // 49 items leave the window one short, and the next item must close it. This pins the
        // window length to exactly 50.
        EXPECT_FALSE(corrector.Observe(49, events, correction));
        EXPECT_TRUE(corrector.Observe(1, events, correction));
        out.push_back(correction);
    }
    return out;
}

// The correction depends on how much the event counter grew in this window and also on its growth
// in the window before.
TEST(FrameStartCorrectorTest, StepsForTheEventGrowthOfAWindow) {
    struct Row {
        uint64_t previousDelta;
        uint64_t delta;
        float expectedMs;
    };
    // A growth of 11 after a quiet window gives -3.0 ms, but after another growth of 11 only half
    // of that. With no growth the step is small and positive, and larger if the window before had
    // events.
    const Row rows[] = {
        {3, 0, 0.1f},  {0, 0, 0.05f}, {0, 11, -3.0f}, {11, 11, -1.5f},
        {8, 6, -1.0f}, {0, 8, -2.0f}, {0, 6, -1.0f},  {0, 1, -0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.previousDelta) + " then " + std::to_string(row.delta));
        // The first window only takes the counter (delta 0); the second sets the previous delta.
        const std::vector<float> c = Corrections({100, 100 + row.previousDelta, 100 + row.previousDelta + row.delta});
        // For the row {0, 11} the counters are 100, 100 and 111, so the third window is the one
        // that sees 0 and then 11.
        EXPECT_FLOAT_EQ(c[2], row.expectedMs);
    }
}

// The counters jump close to the top of 64 bits and fall back again, so the differences wrap.
TEST(FrameStartCorrectorTest, HostileCountersStayWithinThreeMilliseconds) {
    const std::vector<float> c = Corrections({1, ~uint64_t{0}, 5, 5, ~uint64_t{0} - 7, 0, 1});
    // The comparison would also fail for NaN, so this covers more than the size of the step.
    for (float ms : c) EXPECT_LE(std::fabs(ms), HLX::FrameStartCorrector::kMaxStepMs);
}

// A correction that has not been fetched is replaced by the next one, not added to it: a sum would
// give -2.95. The datagrams repeat one timestamp, which shows that timing items count even when
// the pose is not stored.
TEST(PoseTrackerTest, OnlyTheNewestCorrectionIsTaken) {
    HLX::PoseTracker tracker;
    PoseDatagram d = Datagram(1000);
    d.timing.resize(50);
    d.eventCounter = 100;
    int64_t now = kSecond;
    Feed(tracker, d, now);  // window 1: +0.05
    d.timing.resize(5);
    Feed(tracker, d, now);  // settling
    d.timing.resize(50);
    d.eventCounter = 111;
    Feed(tracker, d, now);  // window 2: -3.0
    EXPECT_FLOAT_EQ(tracker.TakeCorrection(), -3.0f);
    // Taking the correction clears it, so one step is not applied twice.
    EXPECT_EQ(tracker.TakeCorrection(), 0.0f);

    // The two datagrams bring 100 more items, more than the 5 settling items and the 50 of a
    // window, yet with synchronisation off no correction may come of them.
    tracker.SetSynchronize(false);
    Feed(tracker, d, now);
    Feed(tracker, d, now);
    EXPECT_EQ(tracker.TakeCorrection(), 0.0f);
}

// The expected values show samples divided by 30 in whole numbers before they are summed.
TEST(PoseTrackerTest, LatencyAverages) {
    HLX::PoseTracker tracker;
    ASSERT_TRUE(tracker.SetFrameRate(80.0f));
    PoseDatagram d = Datagram(1000);
    // t2 - t0 = 5000 µs, plus half a frame at 80 Hz (6250 µs); items going backwards are skipped.
    for (int i = 0; i < 30; ++i) d.timing.push_back({1000, 2000, 6000});
    d.timing.push_back({9000, 0, 8000});
    d.delay = {{0xFFFFFF00u, 0x100u}, {5, 5}};  // b - a wraps to 512; equal values are skipped
    Feed(tracker, d, kSecond);
    // 5000 + 6250 is 11250, and a thirtieth of it is 375; 30 samples bring back 11250. Had the
    // item that goes backwards been counted, the result would differ.
    EXPECT_EQ(tracker.LatencyAverageUs(), 30 * (11250 / 30));
    // One delay sample was counted, but the divisor is still 30, so 512 gives 17.
    EXPECT_EQ(tracker.DelayAverage(), 512 / 30);
}

// The counters in a datagram are running totals, so the tracker works with their growth between
// two steps of its timers.
TEST(PoseTrackerTest, DeliveryPercentages) {
    HLX::PoseTracker tracker;
    ASSERT_TRUE(tracker.SetFrameRate(50.0f));  // a frame step every 20 ms
    PoseDatagram d = Datagram(1000);
    d.stats[0] = 30;  // delivered: stats0 + stats2
    d.stats[2] = 60;
    d.stats[1] = 5;  // missed: stats1 + stats3
    d.stats[3] = 5;
    d.stats4 = 80.0f;
    d.stats5 = 90.0f;
    d.stats6 = 72.5f;
    Feed(tracker, d, 10 * kSecond);
    // This is a reference into the tracker, so the checks after later datagrams read the updated
    // figures.
    const HLX::DeliveryStats& stats = tracker.Delivery();
    // The first datagram is counted from zero: 30 + 60 = 90 delivered and 5 + 5 = 10 missed, so 90
    // of 100.
    EXPECT_FLOAT_EQ(stats.PercentLastFrame(), 90.0f);
    // The mean of stats4 and stats5: (80 + 90) / 2.
    EXPECT_FLOAT_EQ(stats.ReportedMean(), 85.0f);
    EXPECT_FLOAT_EQ(stats.ReportedFrameRate(), 72.5f);

    // 10 ms later: less than a frame, nothing new. 30 ms later: 3 of 4 arrived.
    d.stats[0] += 3;
    d.stats[1] += 1;
    Feed(tracker, d, 10 * kSecond + 10'000'000);
    EXPECT_FLOAT_EQ(stats.PercentLastFrame(), 90.0f);
    Feed(tracker, d, 10 * kSecond + 30'000'000);
    // The growth seen at 10 ms was not lost: it is still counted when the frame step is taken,
    // with 3 delivered and 1 missed.
    EXPECT_FLOAT_EQ(stats.PercentLastFrame(), 75.0f);
    Feed(tracker, d, 10 * kSecond + 60'000'000);
    EXPECT_FLOAT_EQ(stats.PercentLastFrame(), 0.0f);  // no frame counted at all

    // The per-second figure counts since the first datagram's timer; with nothing counted it is 100.
    Feed(tracker, d, 11 * kSecond);
    // Delivered are 33 + 60 = 93 and missed are 6 + 5 = 11, so 93 of 104, about 89.4 %.
    EXPECT_FLOAT_EQ(stats.PercentLastSecond(), 93.0f * 100.0f / 104.0f);
    Feed(tracker, d, 12 * kSecond);
    // An empty second reads 100 while an empty frame reads 0, so the two figures must not share
    // one rule for nothing counted.
    EXPECT_FLOAT_EQ(stats.PercentLastSecond(), 100.0f);
}

// Growth of a counter is compared with the number of frames expected in the step: 4 s at 50 Hz are
// 200 frames.
TEST(PoseTrackerTest, EventPercentagesEveryFourSeconds) {
    HLX::PoseTracker tracker;
    ASSERT_TRUE(tracker.SetFrameRate(50.0f));
    PoseDatagram d = Datagram(1000);
    d.eventCounter = 1000;
    d.secondCounter = 500;
    Feed(tracker, d, 100 * kSecond);
    d.eventCounter = 1100;  // the base is taken at the first 4-second step
    Feed(tracker, d, 104 * kSecond);
    // The growth from 1000 to 1100 came before the base was taken, so it is not counted.
    EXPECT_FLOAT_EQ(tracker.Delivery().EventPercent(), 0.0f);
    d.eventCounter = 1100 + 100;  // 100 events in 4 s at 50 Hz: 50 %
    d.secondCounter = 500 + 200;
    Feed(tracker, d, 106 * kSecond);
    EXPECT_FLOAT_EQ(tracker.Delivery().EventPercent(), 0.0f);  // not yet 4 s
    // The counters are the same as at 106 s; only the time has moved on, which completes the step.
    Feed(tracker, d, 108 * kSecond);
    EXPECT_FLOAT_EQ(tracker.Delivery().EventPercent(), 50.0f);
    // The second counter grew by 200 of the 200 expected.
    EXPECT_FLOAT_EQ(tracker.Delivery().SecondPercent(), 100.0f);
}

// The pair joins the local receive time in microseconds with the headset's timestamp as sent. The
// second timestamp is 100000 lower and loses as a pose, but the newest pair is still wanted.
TEST(PoseTrackerTest, PublishesTheTimePairOfEveryDatagram) {
    HLX::PoseTracker tracker;
    Feed(tracker, Datagram(700000), 5 * kSecond);
    Feed(tracker, Datagram(600000), 6 * kSecond);  // not stored, still published
    const HLX::TimePair pair = tracker.TimePairSource().Read();
    EXPECT_EQ(pair.localUs, 6'000'000.0);
    EXPECT_EQ(pair.headsetTime, 600000.0);
}

}  // namespace

namespace {

// A callback that takes its time, to show when the tracker lets go of it.
class SlowCallback : public IPoseCallback {
public:
    // The two flags enclose the sleep, so inside without finished means that the call is still
    // running.
    void OnHmdPose(const PoseState*) override {
        inside.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished.store(true);
    }
    void OnControllerPose(uint32_t, const ControllerPose*) override {}
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
};

// Removes itself from within its own call. A tracker that waited there for the call in progress
// would wait for itself and hang.
class SelfRemovingCallback : public IPoseCallback {
public:
    explicit SelfRemovingCallback(HLX::PoseTracker& t) : tracker(t) {}
    void OnHmdPose(const PoseState*) override {
        ++calls;
        tracker.SetCallback(nullptr);
    }
    void OnControllerPose(uint32_t, const ControllerPose*) override {}
    HLX::PoseTracker& tracker;
    // A plain int is enough, because this callback is called on the test's own thread.
    int calls = 0;
};

// The host may destroy a callback once SetCallback has returned, so SetCallback must not return
// while another thread is still inside the old one.
TEST(PoseTrackerTest, ReplacingTheCallbackWaitsForACallInProgress) {
    HLX::PoseTracker tracker;
    SlowCallback slow;
    tracker.SetCallback(&slow);
    // This thread stands in for the receiver's own; the loop below waits until it is inside the
    // callback, so the replacement falls into the 100 ms sleep.
    std::thread receiver([&] { Feed(tracker, Datagram(1000), kSecond); });
    while (!slow.inside.load()) std::this_thread::yield();
    tracker.SetCallback(nullptr);
    // EXPECT lets the test reach the join; leaving earlier would destroy a running std::thread,
    // which ends the program.
    EXPECT_TRUE(slow.finished.load());  // the host may free it now
    receiver.join();

    SelfRemovingCallback self(tracker);
    tracker.SetCallback(&self);
    Feed(tracker, Datagram(2000), kSecond);
    Feed(tracker, Datagram(3000), kSecond);
    // The first datagram reaches the callback, which removes itself, so the second finds no
    // callback to call.
    EXPECT_EQ(self.calls, 1);
}

}  // namespace
