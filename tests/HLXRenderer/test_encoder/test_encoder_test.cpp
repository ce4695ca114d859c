// The test encoder library on its own: what it keeps for tests (the delivered streams only when
// asked, a bounded list of frame records), and its hand-over from the caller's thread to the
// encoder's (frames in order while the encoder is held up, frames queued before a flush dropped).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Framecast/IEncOutputSink.h"
#include "Framecast/IFramecast.h"
#include "TestEncoderControl.h"
#include "plat/dynamic_library.h"
#include "plat/gpu/device.h"
#include "process.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kSide = 64;

// A sink that notes the frame numbers it is handed and, while held, keeps the encoder's thread
// inside the call.
class HoldingSink : public HLX::IEncOutputSink {
public:
    size_t ProcessFrame(const uint8_t*, size_t size, FrameConfig* cfg, const uint32_t*, uint32_t) override {
        std::unique_lock lock(mutex_);
        frames_.push_back(cfg->frameNumber);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        delete[] cfg->SEIData;
        delete cfg;
        return size;
    }
    size_t ProcessSlice(const uint8_t*, size_t size, FrameConfig*, bool) override { return size; }

    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    bool WaitForFrames(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return frames_.size() >= n; });
    }
    std::vector<uint32_t> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<uint32_t> frames_;
};

class TestEncoderLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.open(testsupport::bin_dir() + "/TestFramecast.so"));
        create_ = library_.function<HLX::IFramecast* (*)()>("CreateFramecast");
        setSwitches_ = library_.function<TestEncoderSetSwitchesFn>("TestEncoderSetSwitches");
        reset_ = library_.function<TestEncoderResetFn>("TestEncoderReset");
        counts_ = library_.function<TestEncoderGetCountsFn>("TestEncoderGetCounts");
        frame_ = library_.function<TestEncoderGetFrameFn>("TestEncoderGetFrame");
        stream_ = library_.function<TestEncoderGetStreamFn>("TestEncoderGetStream");
        ASSERT_TRUE(create_ && setSwitches_ && reset_ && counts_ && frame_ && stream_);
        setSwitches_(nullptr);
        reset_();
        plat::gpu::Device* device = nullptr;
        ASSERT_EQ(plat::gpu::create_device(nullptr, &device), 0);
        device_ = plat::gpu::Ref<plat::gpu::Device>::adopt(device);
        plat::gpu::TextureDesc desc;
        desc.width = desc.height = kSide;
        desc.format = plat::gpu::PixelFormat::NV12;
        plat::gpu::Texture2D* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture2D(desc, &texture), 0);
        texture_ = plat::gpu::Ref<plat::gpu::Texture2D>::adopt(texture);
        // Mid-grey: a picture any decoder shows.
        std::memset(texture_->plane_data(0), 128, texture_->size_bytes());
    }
    void TearDown() override {
        encoder_.reset();
        if (setSwitches_) setSwitches_(nullptr);
        if (reset_) reset_();
    }

    void Start(HLX::IEncOutputSink* sink = nullptr) {
        encoder_.reset(create_());
        ASSERT_TRUE(encoder_);
        EncoderInitParams params{};
        params.device = reinterpret_cast<ID3D11Device*>(device_.get());
        params.width = params.height = kSide;
        params.fps = 72;
        params.bitrate = 2000000;
        params.outputSink = sink;
        ASSERT_EQ(encoder_->Initialize(&params), 0);
    }
    void Queue(uint32_t frameNumber) {
        auto* cfg = new FrameConfig{};
        cfg->frameNumber = frameNumber;
        ASSERT_EQ(encoder_->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(texture_.get()), cfg), 0);
    }
    bool WaitForDelivered(int n) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (counts_().delivered < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::vector<uint8_t> Stream() {
        std::vector<uint8_t> out(stream_(0, nullptr, 0));
        stream_(0, out.data(), out.size());
        return out;
    }

    plat::DynamicLibrary library_;
    HLX::IFramecast* (*create_)() = nullptr;
    TestEncoderSetSwitchesFn setSwitches_ = nullptr;
    TestEncoderResetFn reset_ = nullptr;
    TestEncoderGetCountsFn counts_ = nullptr;
    TestEncoderGetFrameFn frame_ = nullptr;
    TestEncoderGetStreamFn stream_ = nullptr;
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::Texture2D> texture_;
    std::unique_ptr<HLX::IFramecast> encoder_;
};

// A demo streams for hours through this library: what it delivers is kept only for a test that
// asks, and then it is the whole decodable stream.
TEST_F(TestEncoderLibrary, KeepsTheDeliveredStreamOnlyWhenAsked) {
    constexpr int kFrames = 6;
    for (const bool record : {false, true}) {
        SCOPED_TRACE(record ? "recording" : "not recording");
        reset_();
        TestEncoderSwitches s;
        s.recordStreams = record ? 1 : 0;
        setSwitches_(&s);
        Start();
        for (int n = 0; n < kFrames; ++n) Queue(static_cast<uint32_t>(n));
        ASSERT_TRUE(WaitForDelivered(kFrames));
        encoder_->Uninitialize();
        const auto stream = Stream();
        if (!record) {
            EXPECT_TRUE(stream.empty()) << stream.size() << " bytes kept";
            continue;
        }
        if (!testsupport::have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
        testsupport::TempDir dir;
        std::ofstream(dir.file("eye.h264"), std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        const auto probe = testsupport::run_process({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                                     "v:0", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                                     dir.file("eye.h264")});
        ASSERT_EQ(probe.exit_code, 0) << probe.output;
        EXPECT_EQ(std::stoi(probe.output), kFrames) << probe.output;
    }
}

// The frame records stop growing at their bound; the counts go on.
TEST_F(TestEncoderLibrary, KeepsABoundedListOfFrameRecords) {
    constexpr uint32_t kBound = 65536;
    TestEncoderSwitches s;
    s.skipEncoding = 1;
    setSwitches_(&s);
    Start();
    for (uint32_t n = 0; n < kBound + 100; ++n) Queue(n);
    ASSERT_TRUE(WaitForDelivered(static_cast<int>(kBound + 100)));
    EXPECT_EQ(counts_().queued, static_cast<int>(kBound + 100));
    TestEncoderFrame f{};
    ASSERT_TRUE(frame_(kBound - 1, &f));
    EXPECT_EQ(f.frameNumber, kBound - 1);
    EXPECT_FALSE(frame_(kBound, &f));
}

// While the encoder's thread is held inside the sink, the caller queues a ring's worth of frames
// without waiting; released, every frame comes out once, in order. Frames still queued at a flush
// are dropped (and their records freed), the one in the sink completes.
TEST_F(TestEncoderLibrary, QueuesAheadOfABusyEncoderAndFlushDropsWhatWaits) {
    for (const bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "flushed" : "not flushed");
        reset_();
        HoldingSink sink;
        sink.Hold();
        Start(&sink);
        Queue(0);
        ASSERT_TRUE(sink.WaitForFrames(1));
        // Frame 0 is in the sink; three more fill the rest of the ring.
        auto queued = std::async(std::launch::async, [&] {
            for (uint32_t n = 1; n <= 3; ++n) Queue(n);
        });
        ASSERT_EQ(queued.wait_for(60s), std::future_status::ready) << "the caller waited on a busy encoder";
        if (flush) encoder_->Flush();
        sink.Release();
        if (!flush) {
            ASSERT_TRUE(sink.WaitForFrames(4));
            EXPECT_EQ(sink.Frames(), (std::vector<uint32_t>{0, 1, 2, 3}));
        }
        encoder_->Uninitialize();
        if (flush) {
            EXPECT_EQ(sink.Frames(), (std::vector<uint32_t>{0}));
        }
        encoder_.reset();
    }
}

}  // namespace
