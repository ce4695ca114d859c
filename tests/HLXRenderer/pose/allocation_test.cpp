// The per-datagram and per-packet paths take no memory from the heap once warmed up.
// A program of its own, as it counts every allocation of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/HLXAudioPath.h"
#include "pose/PoseTracker.h"
#include "pose_test_support.h"

namespace {
// Both tests read this before and after their loops and compare the difference, so allocations
// made by gtest or by the setup do not count. Relaxed order is enough because only the total
// matters and no other data is published through it.
std::atomic<long> g_allocations{0};
}

// Replaces the global operator new for the whole program, so library code linked in is counted as
// well. A size of 0 asks malloc for 1 byte, since malloc(0) may return null and that would be
// taken here for running out of memory.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both forms of delete have to hand it
// to free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

class CountingSink : public IAudioOutputSink {
public:
    uint64_t ProcessAudio(const float*, uint64_t count, uint64_t, int32_t, int32_t) override {
        ++packets;
        return count;
    }
    int packets = 0;
};

class NullCallback : public IPoseCallback {
public:
    void OnHmdPose(const PoseState*) override { ++calls; }
    void OnControllerPose(uint32_t, const ControllerPose*) override { ++calls; }
    int calls = 0;
};

TEST(AllocationTest, PoseDatagramsAfterTheFirst) {
    HLX::PoseTracker tracker;
    NullCallback callback;
    tracker.SetCallback(&callback);
    headset_sim::PoseDatagram d = posetest::Datagram(1000, 0.0f, 2);
    d.timing.resize(20, {1, 2, 3});
    d.delay.resize(20, {1, 5});
    // All 200 datagrams are encoded before the counter is read, which keeps the encoder's own
    // allocations out of the result.
    std::vector<std::vector<uint8_t>> datagrams;
    for (uint32_t i = 0; i < 200; ++i) {
        d.timestamp = 1000 + i;
        d.frameCounter = i + 1;
        d.eventCounter = 3 * i;
        datagrams.push_back(headset_sim::EncodePoseDatagram(d));
    }
    // The first datagram is the warm-up: whatever the tracker sets up on first use happens before
    // the reading below.
    tracker.HandleDatagram(datagrams[0].data(), datagrams[0].size(), "10.0.0.2", 1);

    const long before = g_allocations.load();
    for (std::size_t i = 1; i < datagrams.size(); ++i) {
        tracker.HandleDatagram(datagrams[i].data(), datagrams[i].size(), "10.0.0.2",
                               static_cast<int64_t>(i) * 13'888'889);
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    // 200 datagrams with three callback calls each, the warm-up one included. This shows that the
    // counted datagrams were really handled and not dropped early, which would also allocate
    // nothing.
    EXPECT_EQ(callback.calls, 600);
}

TEST(AllocationTest, AudioBuffersAfterTheFirst) {
    // Borrowed pointer: the factory hands the sink itself over to the path, so this may be read
    // only while the path keeps it. It stays null until the factory runs.
    CountingSink* sink = nullptr;
    HLX::HLXAudioPath path([&](int, int) {
        auto made = std::make_unique<CountingSink>();
        sink = made.get();
        return made;
    });
    HLX::HeadsetTimePair pair;
    std::vector<float> buffer(1024, 0.25f);
    // Time moves on by one buffer per call: 1024 samples in 2 channels are 512 frames, and 512 /
    // 48000 s is 10666.67 microseconds.
    double t = 1'000'000.0;
    // Warm-up: the sink is made and the packet list grows to the most packets a buffer yields.
    for (int i = 0; i < 10; ++i, t += 10666.67)
        path.ProcessAudioFrame(buffer.data(), buffer.size(), t, 2, 48000, &pair);

    const long before = g_allocations.load();
    for (int i = 0; i < 500; ++i, t += 10666.67) {
        // Publishing lies inside the counted loop, so it too must not allocate.
        pair.Publish({t, t * 0.5});
        path.ProcessAudioFrame(buffer.data(), buffer.size(), t, 2, 48000, &pair);
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    ASSERT_NE(sink, nullptr);
    // The sink also counted the 10 warm-up buffers, so this asks for nearly four packets from each
    // of 510 buffers.
    EXPECT_GT(sink->packets, 2000);
}

}  // namespace
