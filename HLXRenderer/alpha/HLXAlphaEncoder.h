#pragma once
// Sends one eye's alpha channel to the headset: the render thread copies the alpha texture into
// a CPU-readable staging texture, a worker codes it with the alpha coder and sends the slices
// through an RTP sink of its own.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Framecast/FrameConfig.h"
#include "alpha/AlphaCoder.h"
#include "alpha/BlockingQueue.h"
#include "plat/gpu/device.h"
#include "rtp/HLXVideoRTPSink.h"

namespace HLX {

class HLXAlphaEncoder {
public:
    static constexpr uint32_t kStagingCount = 3;
    static constexpr int32_t kMtu = 64000;

    // id is 2 for the left eye and 3 for the right; the slices go to address:port over UDP.
    HLXAlphaEncoder(uint32_t id, const char* address, uint32_t port, uint32_t width, uint32_t height,
                    plat::gpu::Device* device, bool dumpFramebuffer, bool dumpBitstream, int32_t gop);
    ~HLXAlphaEncoder();
    HLXAlphaEncoder(const HLXAlphaEncoder&) = delete;
    HLXAlphaEncoder& operator=(const HLXAlphaEncoder&) = delete;

    // Render thread: copy this frame's alpha texture into a free staging texture (waits while
    // all are in use), then hand it to the worker with the frame's record (owned from then on).
    void StageTexture(plat::gpu::DeviceContext* context, plat::gpu::Texture2D* alphaTexture);
    void EnqueueTexture(plat::gpu::Texture2D* alphaTexture, FrameConfig* frameConfig);

    uint32_t FrameNumber() const { return frameNumber_.load(); }
    uint32_t FramesDropped() const { return framesDropped_.load(); }
    HLXVideoRTPSink& Sink() { return *sink_; }

private:
    struct Work {
        plat::gpu::Texture2D* staging = nullptr;
        FrameConfig* frameConfig = nullptr;
    };

    const uint8_t* Map(plat::gpu::Texture2D* staging);
    void Unmap(plat::gpu::Texture2D* staging);
    void WorkerThread();
    bool CreateStaging(plat::gpu::Texture2D* alphaTexture);
    // The plane to code: the mapped 8-bit plane itself, or the high bytes of a 16-bit one.
    const uint8_t* EightBitPlane(plat::gpu::Texture2D* staging, const uint8_t* mapped, uint32_t* pitch);
    void Drop(const Work& work, bool mapped);

    uint32_t id_;
    uint32_t width_;
    uint32_t height_;
    uint32_t rowPitch_ = 0;
    plat::gpu::Ref<plat::gpu::Device> device_;
    FILE* framebufferDump_ = nullptr;
    FILE* bitstreamDump_ = nullptr;
    alpha::AlphaCoder coder_;
    std::unique_ptr<HLXVideoRTPSink> sink_;
    std::vector<uint8_t> bitstream_;
    std::array<uint32_t, 9> sliceOffsets_{};
    // 16-bit alpha is narrowed into one of these; the other holds the reference frame.
    std::array<std::vector<uint8_t>, 2> narrowed_;
    uint32_t narrowedNext_ = 0;
    bool firstStage_ = true;
    std::vector<plat::gpu::Ref<plat::gpu::Texture2D>> stagingTextures_;  // every one made, for release
    BlockingQueue<plat::gpu::Texture2D*> freeStaging_;
    std::map<plat::gpu::Texture2D*, plat::gpu::Texture2D*> staged_;  // render thread only
    BlockingQueue<Work> work_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> enabled_{true};
    std::atomic<uint32_t> frameNumber_{0};
    std::atomic<uint32_t> framesDropped_{0};
    // The immediate context is not safe for two threads at once: the render thread's copies and
    // the worker's maps take turns.
    std::mutex contextMutex_;
};

}  // namespace HLX
