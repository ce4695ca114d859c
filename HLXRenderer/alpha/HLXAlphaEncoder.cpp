/*
 * Moves staging textures round a loop between two threads. The render thread takes one from
 * freeStaging_, copies the alpha into it and queues it on work_ with its frame record; the worker
 * maps it, codes the plane and passes the bytes to the sink. The worker gives a coded texture back
 * one frame late, because its plane is the reference for the next frame. A texture must be staged
 * before it is enqueued, and each frame record ends either with the sink or in ReleaseFrameConfig.
 * Both threads use the immediate context, so calls on it are made under contextMutex_.
 */
#include "alpha/HLXAlphaEncoder.h"

#include <chrono>
#include <string>

#include "HLXUtils/Log.h"
#include "rtp/HLXRTPStream.h"
#include "sinks/FrameConfigRelease.h"

namespace HLX {

namespace {

constexpr const char* kCtor = "HLX::HLXAlphaEncoder::HLXAlphaEncoder";
constexpr const char* kDtor = "HLX::HLXAlphaEncoder::~HLXAlphaEncoder";
constexpr const char* kStage = "HLX::HLXAlphaEncoder::StageTexture";
constexpr const char* kEnqueue = "HLX::HLXAlphaEncoder::EnqueueTexture";
constexpr const char* kMap = "HLX::HLXAlphaEncoder::Map";
constexpr const char* kWorker = "HLX::HLXAlphaEncoder::WorkerThread";
constexpr uint32_t kUdp = 1;
constexpr uint32_t kH264 = 0;

unsigned long long Timestamp(const FrameConfig* cfg) {
    return cfg ? static_cast<unsigned long long>(cfg->timestamp) : 0ull;
}

// A file that cannot be opened is logged and gives null, which the worker treats like a dump that
// was not asked for. The port in the name keeps encoders on different ports from overwriting each
// other's files.
FILE* OpenDump(bool wanted, const char* prefix, uint32_t port) {
    if (!wanted) return nullptr;
    const std::string name = std::string(prefix) + std::to_string(port) + "_renderer.bin";
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) Log(5, nullptr, "%s: cannot open %s", kCtor, name.c_str());
    return file;
}

bool SixteenBit(plat::gpu::PixelFormat format) {
    return format == plat::gpu::PixelFormat::R16_UNORM;
}

}  // namespace

HLXAlphaEncoder::HLXAlphaEncoder(uint32_t id, const char* address, uint32_t port, uint32_t width, uint32_t height,
                                 plat::gpu::Device* device, bool dumpFramebuffer, bool dumpBitstream, int32_t gop)
    : id_(id),
      width_(width),
      height_(height),
      device_(plat::gpu::Ref<plat::gpu::Device>::share(device)),
      coder_(width, height, gop, RowWorkers::DefaultThreads()) {
    Log(2, nullptr, "%s%d: %d x %d: remote address: %s:%d", kCtor, static_cast<int>(id), static_cast<int>(width),
        static_cast<int>(height), address ? address : "", static_cast<int>(port));
    framebufferDump_ = OpenDump(dumpFramebuffer, "alpha_framebuffer_", port);
    bitstreamDump_ = OpenDump(dumpBitstream, "alpha_bitstream_", port);
    sink_ = std::make_unique<HLXVideoRTPSink>(id, port, kMtu, kUdp, false, kH264);
    if (address) sink_->Stream().Connect(address, port);
    sink_->Stream().SetSSRC(1);
    // Sized for the worst case (every block raw) rather than one byte per pixel, so that no
    // plane, however noisy, is cut off.
    bitstream_.resize(alpha::AlphaCoder::WorstCaseBytes(width, height));
    // Started last: the worker uses the sink, the dump files and bitstream_ without a lock, so
    // they must all be in place by now.
    worker_ = std::thread([this] { WorkerThread(); });
}

HLXAlphaEncoder::~HLXAlphaEncoder() {
    Log(2, nullptr, "%s%d", kDtor, static_cast<int>(id_));
    // Cleared before the push, so that a worker woken by the empty item skips it, tests enabled_
    // again and leaves its loop.
    enabled_ = false;
    work_.Push(Work{});  // wakes the worker at once instead of after its time-out
    // Joined whenever it exists: a worker that has not yet marked itself running still uses us.
    if (worker_.joinable()) worker_.join();
    // Runs after the join, when nothing else takes from work_. Frames still queued own their
    // records; the empty wake-up item may be among them, hence the null test.
    while (auto left = work_.TryPop()) {
        if (left->frameConfig) ReleaseFrameConfig(left->frameConfig);
    }
    staged_.clear();
    stagingTextures_.clear();
    sink_.reset();
    if (framebufferDump_) std::fclose(framebufferDump_);
    if (bitstreamDump_) std::fclose(bitstreamDump_);
}

// Takes size and layout from the first alpha texture, so every staging texture matches that one.
// False means that a creation failed; those made before it stay in the pool.
bool HLXAlphaEncoder::CreateStaging(plat::gpu::Texture2D* alphaTexture) {
    plat::gpu::TextureDesc desc = alphaTexture->desc();
    // 16-bit alpha (next to a P010/P016 picture) is staged as it is: a copy between formats of
    // different size copies nothing.
    desc.format = SixteenBit(desc.format) ? plat::gpu::PixelFormat::R16_UNORM : plat::gpu::PixelFormat::R8_UNORM;
    desc.usage = plat::gpu::Usage::Staging;
    desc.cpu_access = plat::gpu::kCpuAccessRead;
    desc.bind_flags = 0;
    desc.misc_flags = 0;
    for (uint32_t i = 0; i < kStagingCount; ++i) {
        plat::gpu::Ref<plat::gpu::Texture2D> staging;
        const plat::HRESULT hr = device_->CreateTexture2D(desc, staging.put());
        if (plat::failed(hr)) {
            Log(5, nullptr, "%s%d: failed to create 2D texture: 0x%08x", kStage, static_cast<int>(id_),
                static_cast<unsigned>(hr));
            return false;
        }
        Log(1, nullptr, "%s%d: created 2D texture %p", kStage, static_cast<int>(id_),
            static_cast<void*>(staging.get()));
        // The queue carries bare pointers; the references in stagingTextures_ keep the textures
        // alive until the destructor.
        freeStaging_.Push(staging.get());
        stagingTextures_.push_back(std::move(staging));
    }
    return true;
}

void HLXAlphaEncoder::StageTexture(plat::gpu::DeviceContext* context, plat::gpu::Texture2D* alphaTexture) {
    Log(2, nullptr, "%s%d: texture %p", kStage, static_cast<int>(id_), static_cast<void*>(alphaTexture));
    if (alphaTexture == nullptr || context == nullptr) return;
    if (firstStage_) {
        firstStage_ = false;
        if (!CreateStaging(alphaTexture)) return;
    }
    // Creation is tried only once. If it made nothing, the Pop below would wait for ever.
    if (stagingTextures_.empty()) return;
    // Staged again before being enqueued (a frame that failed on the way): the texture keeps its
    // staging texture, so none is lost and the render thread never waits for one for ever.
    plat::gpu::Texture2D* staging = nullptr;
    if (auto it = staged_.find(alphaTexture); it != staged_.end()) {
        staging = it->second;
    } else {
        // Taken before contextMutex_ is locked: the worker needs that mutex to unmap a texture
        // before giving it back, so waiting here with it held would deadlock.
        staging = freeStaging_.Pop();
    }
    {
        std::lock_guard lock(contextMutex_);
        context->CopyResource(staging, alphaTexture);
    }
    Log(1, nullptr, "%s%d: staged texture %p being filled from texture %p", kStage, static_cast<int>(id_),
        static_cast<void*>(staging), static_cast<void*>(alphaTexture));
    staged_[alphaTexture] = staging;
}

void HLXAlphaEncoder::EnqueueTexture(plat::gpu::Texture2D* alphaTexture, FrameConfig* frameConfig) {
    Log(2, nullptr, "%s%d: texture %p, timetamp %llu us", kEnqueue, static_cast<int>(id_),
        static_cast<void*>(alphaTexture), Timestamp(frameConfig));
    const auto it = staged_.find(alphaTexture);
    if (it == staged_.end()) {
        Log(5, nullptr, "%s%d: texture %p was not previously staged", kEnqueue, static_cast<int>(id_),
            static_cast<void*>(alphaTexture));
        // The record was handed over with the texture: nobody else will free it.
        if (frameConfig) ReleaseFrameConfig(frameConfig);
        return;
    }
    // The entry is erased after the push because the push still reads it. From here the staging
    // texture belongs to the worker, and the next StageTexture of this source takes another from
    // the pool.
    work_.Push(Work{it->second, frameConfig});
    staged_.erase(it);
}

// The pointer stays valid until Unmap, which for a coded frame comes only after the following
// frame is coded. Also sets rowPitch_, which needs no lock as only the worker thread uses it.
const uint8_t* HLXAlphaEncoder::Map(plat::gpu::Texture2D* staging) {
    plat::gpu::MappedSubresource mapped;
    plat::gpu::Ref<plat::gpu::DeviceContext> context;
    device_->GetImmediateContext(context.put());
    plat::HRESULT hr;
    {
        std::lock_guard lock(contextMutex_);
        hr = context->Map(staging, 0, plat::gpu::MapType::Read, 0, &mapped);
    }
    if (plat::failed(hr)) {
        Log(5, nullptr, "%s%d: staged texture %p mapping failed: 0x%08x", kMap, static_cast<int>(id_),
            static_cast<void*>(staging), static_cast<unsigned>(hr));
        return nullptr;
    }
    rowPitch_ = mapped.row_pitch;
    Log(1, nullptr, "%s%d: staged texture %p mapped: %p, row pitch: %u", kMap, static_cast<int>(id_),
        static_cast<void*>(staging), mapped.data, mapped.row_pitch);
    return static_cast<const uint8_t*>(mapped.data);
}

void HLXAlphaEncoder::Unmap(plat::gpu::Texture2D* staging) {
    plat::gpu::Ref<plat::gpu::DeviceContext> context;
    device_->GetImmediateContext(context.put());
    std::lock_guard lock(contextMutex_);
    context->Unmap(staging, 0);
}

// Sets pitch to match the plane it returns: the mapped row pitch for 8-bit alpha, width_ for a
// narrowed copy, whose rows are packed without padding.
const uint8_t* HLXAlphaEncoder::EightBitPlane(plat::gpu::Texture2D* staging, const uint8_t* mapped, uint32_t* pitch) {
    if (!SixteenBit(staging->desc().format)) {
        *pitch = rowPitch_;
        return mapped;
    }
    std::vector<uint8_t>& plane = narrowed_[narrowedNext_];
    // Alternates 0, 1, 0, so the plane written for the previous frame stays intact while the coder
    // reads it as reference. This holds because every plane made here becomes the next reference.
    narrowedNext_ ^= 1u;
    plane.resize(static_cast<size_t>(width_) * height_);  // allocates on the first frame only
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* row = mapped + static_cast<size_t>(y) * rowPitch_;
        // Samples are two bytes, low byte first: x = 3 reads byte 7, and a sample of 0xAB12
        // becomes 0xAB.
        for (uint32_t x = 0; x < width_; ++x) plane[static_cast<size_t>(y) * width_ + x] = row[x * 2 + 1];  // high byte
    }
    *pitch = width_;
    return plane.data();
}

// For frames given up before coding; the reference plane is left alone. mapped tells whether an
// Unmap is owed, and it must come before the push, or the render thread could copy into a texture
// that is still mapped.
void HLXAlphaEncoder::Drop(const Work& work, bool mapped) {
    if (mapped) Unmap(work.staging);
    freeStaging_.Push(work.staging);
    if (work.frameConfig) ReleaseFrameConfig(work.frameConfig);
    framesDropped_ += 1;
}

void HLXAlphaEncoder::WorkerThread() {
    Log(2, nullptr, "%s%d", kWorker, static_cast<int>(id_));
    running_ = true;
    plat::gpu::Texture2D* previous = nullptr;
    const uint8_t* previousPlane = nullptr;
    while (enabled_) {
        // The time-out brings the loop back to its enabled_ test even when no frames arrive.
        auto item = work_.TimedPop();
        if (!item || item->staging == nullptr) continue;
        const Work work = *item;
        // The sink frees the record with the frame: its time stamp is kept for the log lines.
        const unsigned long long timestamp = Timestamp(work.frameConfig);
        Log(2, nullptr, "%s%d: texture %p, timestamp %llu us", kWorker, static_cast<int>(id_),
            static_cast<void*>(work.staging), timestamp);
        const uint8_t* mapped = Map(work.staging);
        if (mapped == nullptr) {
            Drop(work, false);
            continue;
        }
        const plat::gpu::TextureDesc& desc = work.staging->desc();
        // Dumps whole rows with their padding, in the staged bit depth and before the size check,
        // so a reader of the file needs the row pitch.
        if (framebufferDump_ && std::fwrite(mapped, 1, static_cast<size_t>(rowPitch_) * desc.height,
                                            framebufferDump_) != static_cast<size_t>(rowPitch_) * desc.height) {
            Log(5, nullptr, "%s%d: failed to write frame %d framebuffer to file", kWorker, static_cast<int>(id_),
                static_cast<int>(frameNumber_.load()));
        }
        // The coder reads width x height pixels: an alpha texture of any other size would be
        // read past its end.
        if (desc.width != width_ || desc.height != height_) {
            Log(5, nullptr, "%s%d: texture %p is %u x %u, not %u x %u: frame dropped", kWorker, static_cast<int>(id_),
                static_cast<void*>(work.staging), desc.width, desc.height, width_, height_);
            Drop(work, true);
            continue;
        }
        uint32_t pitch = 0;
        const uint8_t* plane = EightBitPlane(work.staging, mapped, &pitch);
        const auto started = std::chrono::steady_clock::now();
        // previousPlane is null until a first frame has been coded. It points into the previous
        // texture's mapping or the other narrowed_ buffer, so neither may be released before this
        // call returns.
        const alpha::CodedFrame frame =
            coder_.Code(plane, pitch, previousPlane, bitstream_.data(), bitstream_.size(), sliceOffsets_.data());
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        Log(2, nullptr, "%s%d: frame %d (timestamp %llu us) encoded: %d slices, %d bytes, %lld us", kWorker,
            static_cast<int>(id_), static_cast<int>(frameNumber_.load()), timestamp, static_cast<int>(frame.slices),
            static_cast<int>(frame.bytes), static_cast<long long>(took));

        // The current plane stays mapped as the next frame's reference; the one before is free.
        if (previous) {
            Unmap(previous);
            freeStaging_.Push(previous);
        }
        // Between frames the worker thus keeps one texture, and while coding it holds two; of the
        // three, one is then left for the render thread.
        previous = work.staging;
        previousPlane = plane;

        if (!frame.ok) {
            Log(5, nullptr, "%s%d: frame %d does not fit its buffer: dropped", kWorker, static_cast<int>(id_),
                static_cast<int>(frameNumber_.load()));
            // Drop is not used here: the texture has already become the reference, so it must stay
            // mapped and out of the pool. Only the record is released, as the sink never receives
            // it.
            if (work.frameConfig) ReleaseFrameConfig(work.frameConfig);
            framesDropped_ += 1;
            continue;
        }
        if (bitstreamDump_ && std::fwrite(bitstream_.data(), 1, frame.bytes, bitstreamDump_) != frame.bytes) {
            Log(5, nullptr, "%s%d: failed to write frame %d bitstream to file", kWorker, static_cast<int>(id_),
                static_cast<int>(frameNumber_.load()));
        }
        sink_->ProcessFrame(bitstream_.data(), frame.bytes, work.frameConfig, sliceOffsets_.data(), frame.slices);
        Log(2, nullptr, "%s%d: frame %d (timestamp %llu us): %d bytes packetized & transmitted", kWorker,
            static_cast<int>(id_), static_cast<int>(frameNumber_.load()), timestamp, static_cast<int>(frame.bytes));
        // Counts frames handed to the sink only; a dropped frame leaves the number as it was, so
        // the next one reuses it in the log.
        frameNumber_ += 1;
    }
    // The last reference is still mapped when the loop ends. It is unmapped here, before the
    // destructor's join returns and the textures are released.
    if (previous) {
        Unmap(previous);
        freeStaging_.Push(previous);
    }
    running_ = false;
}

}  // namespace HLX
