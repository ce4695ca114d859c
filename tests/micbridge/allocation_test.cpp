// The path of an accepted microphone datagram (receive, MicWork read, recv.pcm, block, device
// write) takes no heap memory once warmed up. A program of its own, as it counts every
// allocation of the process's other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "BridgeRuntime.h"
#include "MicbridgeApi.h"
#include "bridge_fixture.h"
#include "plat/audio/virtual_audio_names.h"

namespace {
// Counts calls of the replaced operator new from threads that haven't set t_testThread. The test
// compares two readings of it, so allocations made during start-up don't matter.
std::atomic<long> g_otherThreadAllocations{0};
// Starts false in each new thread, so the bridge's threads are counted without having to register;
// only the test's own thread opts out.
thread_local bool t_testThread = false;  // trivially destructible: no exit work
}  // namespace

// Replaces the global operator new for the whole program. The default array and nothrow forms call
// it too, so they are counted; direct malloc calls and over-aligned new are not.
void* operator new(std::size_t size) {
    if (!t_testThread) g_otherThreadAllocations.fetch_add(1, std::memory_order_relaxed);
    // A request for zero bytes must still give a non-null pointer, which malloc(0) does not
    // promise.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Must pair with the malloc above: once operator new is replaced, every pointer it gave has to go
// back through free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace names = plat::audio;

// A sound system whose device takes blocks without keeping them.
class CountingSystem : public names::AudioSystem {
public:
    std::atomic<int> blocks{0};

    bool presentHardwareIds(std::vector<std::string>& out) override {
        out = {names::kVirtualHardwareId};
        return true;
    }
    std::vector<names::CaptureEndpoint> captureEndpoints(bool) override {
        return {{"mic", names::kCaptureNameFull, true}};
    }
    bool setDefaultCaptureEndpoint(const std::string&, int) override { return true; }
    bool makeEndpointVisible(const std::string&) override { return true; }
    std::unique_ptr<names::ControlDevice> openControlDevice(const std::string&) override {
        return std::make_unique<Control>(*this);
    }
    std::unique_ptr<names::CaptureStream> startCapture(const std::string&) override {
        return std::make_unique<names::CaptureStream>();
    }
    bool playbackDevices(std::vector<names::PlaybackDeviceInfo>& out) override {
        out.clear();
        return true;
    }
    std::unique_ptr<names::PlaybackOutput> openPlayback(const std::string&) override {
        return std::make_unique<Output>();
    }

private:
    // Refers back to the system that opened it, so the CountingSystem must outlive every control
    // device it hands out.
    struct Control : names::ControlDevice {
        explicit Control(CountingSystem& s) : system(s) {}
        bool control(uint32_t code, const void*, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned) override {
            // Any query with room for four bytes is answered with the number 1; memcpy is used
            // because the caller's buffer has no known alignment.
            if (out && outSize >= 4) {
                const uint32_t one = 1;
                std::memcpy(out, &one, 4);
                if (returned) *returned = 4;
            }
            // Only a write of exactly one full block counts, so a block of another size would
            // leave waitForBlocks to time out.
            if (code == names::kControlWriteBlock && inSize == names::kMicBlockBytes) ++system.blocks;
            return true;
        }
        CountingSystem& system;
    };
    struct Buffer : names::LoopingBuffer {
        bool setVolume(int32_t) override { return true; }
        bool play() override { return true; }
        bool write(uint32_t, const void*, uint32_t) override { return true; }
        int waitForPosition(uint32_t) override { return -1; }
    };
    struct Output : names::PlaybackOutput {
        bool setPriorityLevel() override { return true; }
        std::unique_ptr<names::LoopingBuffer> createLoopingBuffer(const names::PcmFormat&, uint32_t,
                                                                  std::span<const uint32_t>) override {
            return std::make_unique<Buffer>();
        }
    };
};

// Waits for at least `count` blocks in total since the system was made, not for new ones. It polls
// without sleeping and gives up after kPrompt.
bool waitForBlocks(CountingSystem& system, int count) {
    const auto deadline = std::chrono::steady_clock::now() + bridgetest::kPrompt;
    while (system.blocks.load() < count)
        if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
}

TEST(AllocationTest, AcceptedMicrophoneDatagramsAfterTheFirstFew) {
    // Set first, so that what the test and gtest allocate on this thread stays out of the count.
    t_testThread = true;
    testsupport::TempDir dir;
    dir.write("driver/bin/win64/HLXPlugin.ini", "[session]\nlogLevel=3\n[LUMO]\nMicWork=1\nNoAAC=0\n");
    ::setenv("BEAMDESK_APP_DIR", dir.path().c_str(), 1);
    micbridge::setLibraryPathForTesting(dir.file("Micbridge.so"));
    CountingSystem system;
    micbridge::useAudioSystemForTesting(&system);
    micbridge::onLibraryLoad();

    const uint16_t port = testsupport::free_udp_port();
    void* window = reinterpret_cast<void*>(1);
    ASSERT_TRUE(micbridge::MicAudioBegin(&window, port, ""));
    bridgetest::UdpSender sender(port);
    const auto datagram = bridgetest::micDatagram(9);
    // The gate, then a few accepted datagrams to warm up (recv.pcm's buffer among them).
    for (int i = 0; i < 29 + 8; ++i) sender.send(datagram);
    // Of the 37 datagrams sent, the gate drops 29; the other 8 make 4 blocks, two datagrams to a
    // block. Waiting for them keeps warm-up allocations before the first reading.
    ASSERT_TRUE(waitForBlocks(system, 4));
    const long before = g_otherThreadAllocations.load();
    for (int i = 0; i < 200; ++i) sender.send(datagram);
    // 200 more datagrams make 100 blocks on top of the first 4. The second reading must wait for
    // them, or it would miss work still under way.
    ASSERT_TRUE(waitForBlocks(system, 104));
    EXPECT_EQ(g_otherThreadAllocations.load() - before, 0) << "allocations on the datagram path";

    // The bridge is ended and unloaded before the local sound system is withdrawn and destroyed.
    micbridge::MicAudioEnd();
    micbridge::onLibraryUnload();
    micbridge::useAudioSystemForTesting(nullptr);
}

}  // namespace
