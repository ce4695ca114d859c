// An encoder plug-in of the Framecast kind for tests: the same exports and interface, encoding
// each queued picture with the platform's encoder core on an output thread of its own and handing
// every frame, with the caller's record, back through the host's output sink, as an encoder that
// delivers through the sink does. The extra exports of TestEncoderControl.h steer and inspect it.
//
// It takes what a hardware encoder takes: an RGB picture (converted by the core), or the colour
// converter's NV12/P010/P016 texture, whose planes go to the encoder as they are (chroma
// deinterleaved, 16-bit samples cut to their top byte), so no colour conversion happens twice.
//
// The demos stream through it too, so the render thread's share is kept to reading the texture
// once into a slot of a fixed ring; nothing there allocates after the first frames or waits on a
// lock an encoder thread holds.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Framecast/FramecastExports.h"
#include "Framecast/IEncOutputSink.h"
#include "Framecast/IFramecast.h"
#include "FrameRing.h"
#include "TestEncoderControl.h"
#include "plat/gpu/encoder_core.h"
#include "plat/gpu/semi_planar.h"
#include "plat/gpu/texture.h"
#include "plat/hresult.h"

#define TEST_ENCODER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Frame records kept for TestEncoderGetFrame: a long demo run must not grow without end.
constexpr size_t kMaxFrameRecords = 65536;

struct Recorder {
    // The render thread and the control exports take it; the encoders' output threads never do.
    std::mutex mutex;
    TestEncoderSwitches switches;
    std::vector<EncoderInitParams> inits;
    std::vector<TestEncoderFrame> frames;

    std::atomic<int32_t> alive{0}, initializeCalls{0}, uninitializeCalls{0}, flushCalls{0}, queued{0},
        delivered{0}, threads{0}, sunk{0};

    // The delivered streams, kept only while a test asks for them.
    std::atomic<bool> recordStreams{false};
    std::mutex streamMutex;
    std::vector<uint8_t> streams[2];
};

Recorder& Record() {
    static Recorder recorder;
    return recorder;
}

// The record belongs to whoever receives it; without a sink the encoder is the last holder.
void FreeRecord(FrameConfig* cfg) {
    if (!cfg) return;
    delete[] cfg->SEIData;
    delete cfg;
}

bool IsYuv(plat::gpu::PixelFormat format) {
    using plat::gpu::PixelFormat;
    return format == PixelFormat::NV12 || format == PixelFormat::P010 || format == PixelFormat::P016;
}

// One queued frame, its picture read from the texture on the caller's thread. The buffers stay
// with the slot from frame to frame.
struct Slot {
    std::unique_ptr<plat::gpu::InputPicture> yuv;  // a YUV texture's planes, as the encoder takes them
    std::vector<uint8_t> rgb;                      // an RGB texture's rows; the core converts them
    uint32_t rowPitch = 0;                         // RGB only
    plat::gpu::PixelFormat format = plat::gpu::PixelFormat::R8G8B8A8_UNORM;
    bool picture = false;  // false: the texture could not be read; an empty frame goes out
    bool idr = false;
    FrameConfig* cfg = nullptr;
};

// Frames the render thread may queue ahead of an encoder before it waits.
constexpr uint32_t kRingSlots = 4;
using Ring = FrameRing<Slot, kRingSlots>;

class TestFramecast final : public HLX::IFramecast {
public:
    TestFramecast() { ++Record().alive; }
    ~TestFramecast() override {
        Uninitialize();
        --Record().alive;
    }

    int32_t Initialize(const EncoderInitParams* params) override {
        if (!params) return plat::E_POINTER;
        int32_t result = 0;
        {
            std::lock_guard lock(Record().mutex);
            Record().inits.push_back(*params);
            result = Record().switches.initializeResult;
        }
        ++Record().initializeCalls;
        if (result < 0) return result;
        Uninitialize();
        eye_ = params->eyeIndex;
        sink_ = params->outputSink;
        plat::gpu::EncoderConfig config;
        config.codec = params->codec == 1 ? plat::gpu::VideoCodec::HEVC : plat::gpu::VideoCodec::H264;
        config.width = params->width & ~1u;
        config.height = params->height & ~1u;
        config.fps_num = params->fps > 0 ? params->fps : 60;
        config.bitrate = params->bitrate > 0 ? params->bitrate : 5000000;
        config.backend = plat::gpu::EncoderBackend::Software;
        if (config.width < 16 || config.height < 16 || !core_.open(config)) return plat::E_FAIL;
        out_.reserve(plat::gpu::packet_capacity_bytes(config));
        ring_ = std::make_unique<Ring>();
        first_ = true;
        running_ = true;
        thread_ = std::thread([this] { OutputLoop(); });
        ++Record().threads;
        return plat::S_OK;
    }

    int32_t Uninitialize() override {
        ++Record().uninitializeCalls;
        if (!running_) return plat::S_OK;
        ring_->Stop();
        thread_.join();
        running_ = false;
        ring_->ForEachLeft([](Slot& slot) { FreeRecord(slot.cfg); });
        ring_.reset();
        core_.close();
        --Record().threads;
        return plat::S_OK;
    }

    int32_t QueueBuffer(ID3D11Texture2D* texture, FrameConfig* cfg) override {
        if (!running_ || !cfg) return plat::E_FAIL;
        const bool skip = RecordQueued(*cfg);
        Slot& slot = ring_->BeginPush();
        slot.cfg = cfg;
        slot.idr = first_ || (cfg->flags & (FrameFlags::kKeyFrame | FrameFlags::kInsertIdr)) != 0;
        first_ = false;
        slot.picture = !skip && ReadPicture(reinterpret_cast<plat::gpu::Texture2D*>(texture), slot);
        ring_->EndPush();
        return plat::S_OK;
    }

    int32_t Flush() override {
        ++Record().flushCalls;
        if (running_) ring_->DiscardQueued();
        return plat::S_OK;
    }

private:
    // Notes what the frame carried; whether encoding is switched off.
    bool RecordQueued(const FrameConfig& cfg) const {
        TestEncoderFrame f{};
        f.eye = eye_;
        f.frameNumber = cfg.frameNumber;
        f.flags = cfg.flags;
        f.bitrate = cfg.bitrate;
        f.maxBitrate = cfg.maxBitrate;
        f.seiSize = cfg.SEISize;
        f.timestamp = cfg.timestamp;
        f.txDelay = cfg.txDelay;
        if (cfg.SEIData && cfg.SEISize >= 40) std::memcpy(f.sei, cfg.SEIData, 40);
        ++Record().queued;
        std::lock_guard lock(Record().mutex);
        if (Record().frames.size() < kMaxFrameRecords) Record().frames.push_back(f);
        return Record().switches.skipEncoding != 0;
    }

    // Reads the top-left picture of the configured size into the slot.
    bool ReadPicture(plat::gpu::Texture2D* texture, Slot& slot) {
        if (!texture) return false;
        const auto& desc = texture->desc();
        const auto& config = core_.config();
        if (desc.width < config.width || desc.height < config.height) return false;
        slot.format = desc.format;
        switch (desc.format) {
            case plat::gpu::PixelFormat::R8G8B8A8_UNORM:
            case plat::gpu::PixelFormat::B8G8R8A8_UNORM: {
                slot.rowPitch = texture->row_pitch();
                const uint8_t* data = texture->plane_data(0);
                slot.rgb.assign(data, data + static_cast<size_t>(slot.rowPitch) * config.height);
                return true;
            }
            case plat::gpu::PixelFormat::NV12:
            case plat::gpu::PixelFormat::P010:
            case plat::gpu::PixelFormat::P016: {
                slot.rowPitch = 0;
                if (!slot.yuv) slot.yuv = core_.create_picture();
                if (!slot.yuv) return false;
                plat::gpu::SemiPlanarImage image;
                image.luma = texture->plane_data(0);
                image.chroma = texture->plane_data(1);
                image.pitch = texture->row_pitch();
                image.width = config.width;
                image.height = config.height;
                image.sample_bytes = desc.format == plat::gpu::PixelFormat::NV12 ? 1 : 2;
                return slot.yuv->copy_from(image);
            }
            default:
                return false;
        }
    }

    void OutputLoop() {
        while (Slot* slot = ring_->BeginPop()) {
            if (ring_->PoppedWasDiscarded())
                FreeRecord(slot->cfg);
            else
                Encode(*slot);
            slot->cfg = nullptr;
            ring_->EndPop();
        }
    }

    void Encode(Slot& slot) {
        out_.clear();
        if (slot.picture) {
            bool ready = false;
            if (IsYuv(slot.format)) {
                ready = core_.send(*slot.yuv, 0, slot.idr);
            } else {
                const auto& config = core_.config();
                const plat::gpu::RgbImage image{slot.rgb.data(), slot.rowPitch, config.width, config.height,
                                                slot.format};
                ready = core_.convert(image) && core_.send(0, slot.idr);
            }
            plat::gpu::EncodedPacket packet;
            if (ready) {
                while (core_.receive(&packet)) out_.insert(out_.end(), packet.data, packet.data + packet.size);
            }
        }
        if (Record().recordStreams.load(std::memory_order_relaxed)) {
            std::lock_guard lock(Record().streamMutex);
            auto& stream = Record().streams[eye_ & 1];
            stream.insert(stream.end(), out_.begin(), out_.end());
        }
        ++Record().delivered;
        if (sink_)
            sink_->ProcessFrame(out_.data(), out_.size(), slot.cfg, nullptr, 0);
        else
            FreeRecord(slot.cfg);
        ++Record().sunk;
    }

    uint32_t eye_ = 0;
    HLX::IEncOutputSink* sink_ = nullptr;
    plat::gpu::EncoderCore core_;
    std::vector<uint8_t> out_;  // the output thread's: one frame's packets
    std::unique_ptr<Ring> ring_;
    bool running_ = false;
    bool first_ = true;
    std::thread thread_;
};

TestEncoderSwitches Switches() {
    std::lock_guard lock(Record().mutex);
    return Record().switches;
}

}  // namespace

#ifndef TEST_ENCODER_WITHOUT_CREATE
TEST_ENCODER_EXPORT HLX::IFramecast* CreateFramecast() noexcept {
    if (Switches().createReturnsNull) return nullptr;
    try {
        return new TestFramecast();
    } catch (...) {
        return nullptr;
    }
}
#endif

TEST_ENCODER_EXPORT uint32_t GetIFramecastVersion() noexcept {
    return Switches().version;
}

TEST_ENCODER_EXPORT const char* GetFramecastName() noexcept {
    // The text must outlive the call; the switches change only between loads.
    static char name[sizeof(TestEncoderSwitches::name)];
    const auto s = Switches();
    std::memcpy(name, s.name, sizeof name);
    name[sizeof name - 1] = '\0';
    return name;
}

TEST_ENCODER_EXPORT void SetIp(const char*) noexcept {}
TEST_ENCODER_EXPORT void SetPoseCache(const PoseRecord*) noexcept {}
TEST_ENCODER_EXPORT void SetPoseDepth(float) noexcept {}

TEST_ENCODER_EXPORT void TestEncoderSetSwitches(const TestEncoderSwitches* switches) noexcept {
    std::lock_guard lock(Record().mutex);
    Record().switches = switches ? *switches : TestEncoderSwitches{};
    Record().recordStreams.store(Record().switches.recordStreams != 0);
}

TEST_ENCODER_EXPORT void TestEncoderReset() noexcept {
    auto& r = Record();
    {
        std::lock_guard lock(r.mutex);
        r.inits.clear();
        r.frames.clear();
    }
    {
        std::lock_guard lock(r.streamMutex);
        for (auto& s : r.streams) s.clear();
    }
    for (auto* count : {&r.initializeCalls, &r.uninitializeCalls, &r.flushCalls, &r.queued, &r.delivered, &r.sunk})
        count->store(0);
}

TEST_ENCODER_EXPORT TestEncoderCounts TestEncoderGetCounts() noexcept {
    const auto& r = Record();
    TestEncoderCounts c{};
    c.alive = r.alive;
    c.initializeCalls = r.initializeCalls;
    c.uninitializeCalls = r.uninitializeCalls;
    c.flushCalls = r.flushCalls;
    c.queued = r.queued;
    c.delivered = r.delivered;
    c.threads = r.threads;
    c.sunk = r.sunk;
    return c;
}

TEST_ENCODER_EXPORT bool TestEncoderGetInitParams(uint32_t index, EncoderInitParams* out) noexcept {
    std::lock_guard lock(Record().mutex);
    if (!out || index >= Record().inits.size()) return false;
    *out = Record().inits[index];
    return true;
}

TEST_ENCODER_EXPORT bool TestEncoderGetFrame(uint32_t index, TestEncoderFrame* out) noexcept {
    std::lock_guard lock(Record().mutex);
    if (!out || index >= Record().frames.size()) return false;
    *out = Record().frames[index];
    return true;
}

TEST_ENCODER_EXPORT uint64_t TestEncoderGetStream(uint32_t eye, uint8_t* out, uint64_t capacity) noexcept {
    std::lock_guard lock(Record().streamMutex);
    const auto& stream = Record().streams[eye & 1];
    if (out) std::memcpy(out, stream.data(), std::min<uint64_t>(capacity, stream.size()));
    return stream.size();
}
