// An encoder plug-in of the Framecast kind for tests: the same exports and interface, encoding
// each queued picture with the platform's encoder core on an output thread of its own and handing
// every frame, with the caller's record, back through the host's output sink, as an encoder that
// delivers through the sink does. The extra exports of TestEncoderControl.h steer and inspect it.
//
// It takes what a hardware encoder takes: an RGB picture (converted by the core), or the colour
// converter's NV12/P010/P016 texture, whose planes go to the encoder as they are (chroma
// deinterleaved, 16-bit samples cut to their top byte), so no colour conversion happens twice.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Framecast/FramecastExports.h"
#include "Framecast/IEncOutputSink.h"
#include "Framecast/IFramecast.h"
#include "TestEncoderControl.h"
#include "plat/gpu/encoder_core.h"
#include "plat/gpu/texture.h"
#include "plat/hresult.h"

#define TEST_ENCODER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Recorder {
    std::mutex mutex;
    TestEncoderSwitches switches;
    std::vector<EncoderInitParams> inits;
    std::vector<TestEncoderFrame> frames;
    TestEncoderCounts counts{};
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

TestEncoderSwitches Switches();

struct Job {
    std::vector<uint8_t> pixels;  // the RGB picture, or the Y, U, V planes of a YUV texture
    uint32_t rowPitch = 0;        // RGB only
    plat::gpu::PixelFormat format = plat::gpu::PixelFormat::R8G8B8A8_UNORM;
    bool picture = false;  // false: the texture could not be read; an empty frame goes out
    bool idr = false;
    FrameConfig* cfg = nullptr;
};

class TestFramecast final : public HLX::IFramecast {
public:
    TestFramecast() {
        std::lock_guard lock(Record().mutex);
        ++Record().counts.alive;
    }
    ~TestFramecast() override {
        Uninitialize();
        std::lock_guard lock(Record().mutex);
        --Record().counts.alive;
    }

    int32_t Initialize(const EncoderInitParams* params) override {
        if (!params) return plat::E_POINTER;
        int32_t result = 0;
        {
            std::lock_guard lock(Record().mutex);
            Record().inits.push_back(*params);
            ++Record().counts.initializeCalls;
            result = Record().switches.initializeResult;
        }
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
        yuvPicture_ = core_.create_picture();
        if (!yuvPicture_) {
            core_.close();
            return plat::E_FAIL;
        }
        stopping_ = false;
        running_ = true;
        thread_ = std::thread([this] { OutputLoop(); });
        std::lock_guard lock(Record().mutex);
        ++Record().counts.threads;
        return plat::S_OK;
    }

    int32_t Uninitialize() override {
        {
            std::lock_guard lock(Record().mutex);
            ++Record().counts.uninitializeCalls;
        }
        if (!running_) return plat::S_OK;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        thread_.join();
        running_ = false;
        DiscardQueued();
        yuvPicture_.reset();
        core_.close();
        std::lock_guard lock(Record().mutex);
        --Record().counts.threads;
        return plat::S_OK;
    }

    int32_t QueueBuffer(ID3D11Texture2D* texture, FrameConfig* cfg) override {
        if (!running_ || !cfg) return plat::E_FAIL;
        Job job;
        job.cfg = cfg;
        job.idr = first_ || (cfg->flags & (FrameFlags::kKeyFrame | FrameFlags::kInsertIdr)) != 0;
        first_ = false;
        if (!Switches().skipEncoding) ReadPicture(reinterpret_cast<plat::gpu::Texture2D*>(texture), job);
        {
            std::lock_guard lock(Record().mutex);
            TestEncoderFrame f{};
            f.eye = eye_;
            f.frameNumber = cfg->frameNumber;
            f.flags = cfg->flags;
            f.bitrate = cfg->bitrate;
            f.maxBitrate = cfg->maxBitrate;
            f.seiSize = cfg->SEISize;
            f.timestamp = cfg->timestamp;
            f.txDelay = cfg->txDelay;
            if (cfg->SEIData && cfg->SEISize >= 40) std::memcpy(f.sei, cfg->SEIData, 40);
            Record().frames.push_back(f);
            ++Record().counts.queued;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        cv_.notify_all();
        return plat::S_OK;
    }

    int32_t Flush() override {
        {
            std::lock_guard lock(Record().mutex);
            ++Record().counts.flushCalls;
        }
        DiscardQueued();
        return plat::S_OK;
    }

private:
    void ReadPicture(plat::gpu::Texture2D* texture, Job& job) const {
        if (!texture) return;
        const auto& desc = texture->desc();
        const auto& config = core_.config();
        if (desc.width < config.width || desc.height < config.height) return;
        switch (desc.format) {
            case plat::gpu::PixelFormat::R8G8B8A8_UNORM:
            case plat::gpu::PixelFormat::B8G8R8A8_UNORM: {
                job.rowPitch = texture->row_pitch();
                const uint8_t* data = texture->plane_data(0);
                job.pixels.assign(data, data + static_cast<size_t>(job.rowPitch) * config.height);
                break;
            }
            case plat::gpu::PixelFormat::NV12:
                ReadYuvPlanes<uint8_t>(*texture, job.pixels);
                break;
            case plat::gpu::PixelFormat::P010:
            case plat::gpu::PixelFormat::P016:
                ReadYuvPlanes<uint16_t>(*texture, job.pixels);
                break;
            default:
                return;
        }
        job.format = desc.format;
        job.picture = true;
    }

    // Copies the top-left picture of a two-plane YUV texture into packed Y, U and V planes of the
    // configured size: the chroma pairs split, 16-bit samples kept to their top eight bits.
    template <typename Sample>
    void ReadYuvPlanes(const plat::gpu::Texture2D& texture, std::vector<uint8_t>& out) const {
        const uint32_t w = core_.config().width, h = core_.config().height;
        const uint32_t cw = w / 2, ch = h / 2;
        out.resize(static_cast<size_t>(w) * h + 2u * cw * ch);
        uint8_t* y = out.data();
        uint8_t* u = y + static_cast<size_t>(w) * h;
        uint8_t* v = u + static_cast<size_t>(cw) * ch;
        const uint32_t pitch = texture.row_pitch();
        constexpr unsigned kShift = (sizeof(Sample) - 1) * 8;
        for (uint32_t row = 0; row < h; ++row) {
            const auto* src = reinterpret_cast<const Sample*>(texture.plane_data(0) + static_cast<size_t>(pitch) * row);
            for (uint32_t x = 0; x < w; ++x) y[static_cast<size_t>(row) * w + x] = uint8_t(src[x] >> kShift);
        }
        for (uint32_t row = 0; row < ch; ++row) {
            const auto* src = reinterpret_cast<const Sample*>(texture.plane_data(1) + static_cast<size_t>(pitch) * row);
            for (uint32_t x = 0; x < cw; ++x) {
                u[static_cast<size_t>(row) * cw + x] = uint8_t(src[2 * x] >> kShift);
                v[static_cast<size_t>(row) * cw + x] = uint8_t(src[2 * x + 1] >> kShift);
            }
        }
    }

    // Puts the packed planes of ReadYuvPlanes into the encoder's picture.
    void FillPicture(const std::vector<uint8_t>& planes) {
        const plat::gpu::YuvImage image = yuvPicture_->image();
        const uint32_t w = core_.config().width, h = core_.config().height;
        const uint32_t widths[3] = {w, w / 2, w / 2};
        const uint32_t heights[3] = {h, h / 2, h / 2};
        const uint8_t* src = planes.data();
        for (int p = 0; p < 3; ++p) {
            for (uint32_t row = 0; row < heights[p]; ++row, src += widths[p])
                std::memcpy(image.planes[p] + static_cast<size_t>(image.pitches[p]) * row, src, widths[p]);
        }
    }

    void DiscardQueued() {
        std::deque<Job> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(queue_);
        }
        for (auto& job : dropped) FreeRecord(job.cfg);
    }

    void OutputLoop() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            Encode(job);
        }
    }

    void Encode(Job& job) {
        std::vector<uint8_t> out;
        if (job.picture) {
            bool ready = false;
            if (job.rowPitch != 0) {
                plat::gpu::RgbImage image{job.pixels.data(), job.rowPitch, core_.config().width, core_.config().height,
                                          job.format};
                ready = core_.convert(image) && core_.send(0, job.idr);
            } else {
                FillPicture(job.pixels);
                ready = core_.send(*yuvPicture_, 0, job.idr);
            }
            plat::gpu::EncodedPacket packet;
            if (ready) {
                while (core_.receive(&packet)) out.insert(out.end(), packet.data, packet.data + packet.size);
            }
        }
        {
            std::lock_guard lock(Record().mutex);
            auto& stream = Record().streams[eye_ & 1];
            stream.insert(stream.end(), out.begin(), out.end());
            ++Record().counts.delivered;
        }
        if (sink_)
            sink_->ProcessFrame(out.data(), out.size(), job.cfg, nullptr, 0);
        else
            FreeRecord(job.cfg);
        std::lock_guard lock(Record().mutex);
        ++Record().counts.sunk;
    }

    uint32_t eye_ = 0;
    HLX::IEncOutputSink* sink_ = nullptr;
    plat::gpu::EncoderCore core_;
    std::unique_ptr<plat::gpu::InputPicture> yuvPicture_;  // YUV textures go in through this one
    bool running_ = false;
    bool first_ = true;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::deque<Job> queue_;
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
}

TEST_ENCODER_EXPORT void TestEncoderReset() noexcept {
    std::lock_guard lock(Record().mutex);
    auto& r = Record();
    r.inits.clear();
    r.frames.clear();
    for (auto& s : r.streams) s.clear();
    const int32_t alive = r.counts.alive;
    const int32_t threads = r.counts.threads;
    r.counts = TestEncoderCounts{};
    r.counts.alive = alive;
    r.counts.threads = threads;
}

TEST_ENCODER_EXPORT TestEncoderCounts TestEncoderGetCounts() noexcept {
    std::lock_guard lock(Record().mutex);
    return Record().counts;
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
    std::lock_guard lock(Record().mutex);
    const auto& stream = Record().streams[eye & 1];
    if (out) std::memcpy(out, stream.data(), std::min<uint64_t>(capacity, stream.size()));
    return stream.size();
}
