#pragma once
// Scene depth from the two eye images: both are reduced to quarter-size grey images, patches of
// the left one are found again in the right one, and the mean horizontal shift gives the
// distance. Results are read back a frame or more later; the last five are averaged.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "depth/DepthMath.h"
#include "depth/ReadbackRing.h"
#include "plat/gpu/device.h"
#include "settings/PluginSettings.h"

namespace HLX {

class DFS {
public:
    DFS(const PluginSettings* settings, plat::gpu::Device* device, plat::gpu::DeviceContext* context);
    ~DFS();
    DFS(const DFS&) = delete;
    DFS& operator=(const DFS&) = delete;

    plat::HRESULT Init();
    // Render thread, once per frame pair, with the frame path's copies of both eyes.
    void Process(plat::gpu::Texture2D* leftTexture, plat::gpu::Texture2D* rightTexture);
    // Transmit thread: reads one filled slot; false while its results are not there yet.
    bool ReadResult(depth::GpuResultBuffer& slotBuffer);
    // Before each left-eye frame: read the oldest filled slot, if any, and drop it once read.
    void ReadBeforeLeftEye();
    void Release();

    float DepthLeft() const { return depthLeft_.load(); }
    float DepthRight() const { return depthRight_.load(); }
    bool LastReadOk() const { return lastReadOk_.load(); }
    uint32_t SampleCount() const { return sampleCount_; }
    depth::ReadbackRing& Ring() { return ring_; }
    void SetReadbackLatency(uint32_t maps) { readbackLatency_ = maps; }
    uint32_t Dispatches() const { return dispatches_; }

    // Patches of the match pass: a 5 x 5 grid of 8 x 8 patches over the quarter-size images,
    // each searched up to this many quarter-size pixels to the left in the right image.
    static constexpr uint32_t kGrid = 5;
    static constexpr uint32_t kPatch = 8;
    static constexpr uint32_t kMaxShift = 32;

private:
    bool MakeSmallTextures(const plat::gpu::Texture2D* left);
    void Reduce(const plat::gpu::Texture2D* eye, plat::gpu::Texture2D* small) const;
    void Match(uint32_t* result) const;

    const PluginSettings* settings_;
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    depth::ReadbackRing ring_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    plat::gpu::Ref<plat::gpu::Texture2D> smallA_;
    plat::gpu::Ref<plat::gpu::Texture2D> smallB_;
    uint32_t sampleCount_ = 0;
    std::array<float, depth::kDepthSampleWindow> samples_{};
    // No estimate yet: the frame path's default until the first sample.
    std::atomic<float> depthLeft_{depth::kDefaultDepth};
    std::atomic<float> depthRight_{depth::kDefaultDepth};
    bool texturesMade_ = false;
    std::atomic<bool> lastReadOk_{true};
    bool initialised_ = false;
    uint32_t readbackLatency_ = 0;
    uint32_t dispatches_ = 0;
    // Dispatch (render thread) and read-back (transmit thread) share the device context.
    std::mutex contextMutex_;
};

}  // namespace HLX
