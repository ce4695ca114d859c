// The per-frame and per-packet send paths take no memory from the heap once warmed up: video
// frames whole and slice by slice, fragments, parameter-set copies, and audio packets.
// A program of its own, as it counts every allocation of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "bit_writer.h"
#include "process.h"
#include "rtp/HLXVideoRTPSink.h"
#include "rtp_test_support.h"
#include "sinks/HLXAudioFileSink.h"
#include "sinks/HLXAudioRTPSink.h"

namespace {
// Replaces the program's global new and delete with versions that count, then drives the video,
// audio and WAV sinks through the same round of calls again and again. One round runs before the
// counter is read, so buffers filled on first use don't count. The helpers build the frames and
// configs beforehand, and the test passes only if the counter stands still over the later rounds
// while packets still arrive at the capture socket.
std::atomic<long> g_allocations{0};
}

// The default array new calls this one, so vectors and new[] are counted too. A size of zero asks
// for one byte, since malloc(0) may return null and would look like exhausted memory.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Replaced along with new, because memory from malloc must go back through free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using rtptest::Bytes;

Bytes Unit(uint8_t header, uint32_t firstMb, size_t size) {
    rtptest::BitWriter w;
    w.Ue(firstMb);
    w.Ue(header == 0x65 ? 7 : 5);
    Bytes u = {header};
    const Bytes body = w.Finish();
    u.insert(u.end(), body.begin(), body.end());
    while (u.size() < size) u.push_back(static_cast<uint8_t>(0x30 + u.size() % 90));
    return u;
}

Bytes AnnexB(const std::vector<Bytes>& units) {
    Bytes out;
    for (const auto& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// Allocates three times or more per call, so it has to run before the counter is read.
std::vector<FrameConfig*> Configs(int n, bool key) {
    std::vector<FrameConfig*> out;
    for (int i = 0; i < n; ++i) {
        auto* cfg = new FrameConfig{};
        cfg->SEIData = new uint8_t[40]();
        cfg->SEISize = 40;
        cfg->flags = key ? FrameFlags::kKeyFrame : 0;
        cfg->timestamp = static_cast<uint64_t>(i);
        out.push_back(cfg);
    }
    return out;
}

TEST(SendPathAllocations, VideoFramesSlicesAndAudioPackets) {
    rtptest::SettingsFolder settings;
    rtptest::UdpCapture headset;
    HLX::HLXVideoRTPSink sink(0, testsupport::free_udp_port(), 1450, 1, true, 0);
    ASSERT_TRUE(sink.Stream().Connect("127.0.0.1", headset.port()));
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA}, pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes key = AnnexB({sps, pps, Unit(0x65, 0, 4000), Unit(0x65, 40, 300), Unit(0x65, 80, 2000)});
    const Bytes delta = AnnexB({Unit(0x41, 0, 900), Unit(0x41, 40, 3000), Unit(0x41, 80, 100)});
    const Bytes slices[3] = {AnnexB({Unit(0x41, 0, 900)}), AnnexB({Unit(0x41, 40, 3000)}),
                             AnnexB({Unit(0x41, 80, 100)})};
    HLX::HLXAudioRTPSink audio(testsupport::free_udp_port(), 13000, 1, 1);
    ASSERT_TRUE(audio.SetDestination("127.0.0.1", headset.port()));
    HLX::HLXAudioFileSink wav(2, 48000);
    const std::vector<float> samples(240, 0.25f);

    constexpr int kRounds = 50;
    // One more than the measured rounds, as index 0 goes to the warm-up.
    auto keyConfigs = Configs(kRounds + 1, true);
    auto deltaConfigs = Configs(kRounds + 1, false);
    auto sliceConfigs = Configs(kRounds + 1, false);
    auto round = [&](int i) {
        sink.ProcessFrame(key.data(), key.size(), keyConfigs[i], nullptr, 0);
        sink.ProcessFrame(delta.data(), delta.size(), deltaConfigs[i], nullptr, 0);
        // The three slices of a picture share one config, and the flag is true for the last one
        // only.
        for (int s = 0; s < 3; ++s) sink.ProcessSlice(slices[s].data(), slices[s].size(), sliceConfigs[i], s == 2);
        audio.ProcessAudio(samples.data(), 240, static_cast<uint64_t>(i), 2, 48000);
        wav.ProcessAudio(samples.data(), 240, 0, 2, 48000);
    };
    round(0);  // warms up: the parameter-set copies, the WAV sink's sample buffer
    // Clears the warm-up's packets out of the final count, and does so before the counter is read.
    headset.Drain(20);
    const long before = g_allocations.load();
    for (int i = 1; i <= kRounds; ++i) round(i);
    // Taken before the second Drain, whose result may itself allocate.
    const long allocations = g_allocations.load() - before;
    EXPECT_EQ(allocations, 0);
    // More than 500 packets must arrive, or a sink that sent nothing would pass.
    EXPECT_GT(headset.Drain(100).size(), static_cast<size_t>(kRounds) * 10) << "the rounds really sent";
}

}  // namespace
