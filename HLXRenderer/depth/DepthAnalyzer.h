#pragma once
// Scene depth from the host's depth buffer: a 256-bin histogram of its values, read back a
// frame or more later and turned into a distance.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "depth/ReadbackRing.h"
#include "plat/gpu/device.h"
#include "settings/PluginPrivateSettings.h"
#include "settings/PluginSettings.h"

namespace HLX {

class DepthAnalyzer {
public:
    // The settings stay owned by the plug-in and are read on every use (hosts may replace the
    // block until the first frame).
    DepthAnalyzer(const PluginSettings* settings, const PluginPrivateSettings* privateSettings,
                  plat::gpu::Device* device, plat::gpu::DeviceContext* context);
    ~DepthAnalyzer();
    DepthAnalyzer(const DepthAnalyzer&) = delete;
    DepthAnalyzer& operator=(const DepthAnalyzer&) = delete;

    plat::HRESULT Init();
    // Render thread, once per eye: the histogram of the left eye's depth texture.
    plat::HRESULT SetDepthTexture(bool isLeftEye, plat::gpu::Texture2D* depthTexture);
    // Transmit thread: reads one filled slot; false while its results are not there yet.
    bool ReadResult(depth::GpuResultBuffer& slotBuffer);
    // What the frame path does before each left-eye frame: read the oldest filled slot, if any,
    // and take it off the queue when the read succeeded.
    void ReadBeforeLeftEye();
    void Release();

    float DepthLeft() const { return depthLeft_.load(); }
    float DepthRight() const { return depthRight_.load(); }
    bool LastReadOk() const { return lastReadOk_.load(); }
    depth::ReadbackRing& Ring() { return ring_; }
    // How many do-not-wait maps fail after each dispatch before its results can be read.
    void SetReadbackLatency(uint32_t maps) { readbackLatency_ = maps; }
    uint32_t Dispatches() const { return dispatches_; }

private:
    void ClearAndCountHistogram(uint32_t* bins) const;

    const PluginSettings* settings_;
    const PluginPrivateSettings* privateSettings_;
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    depth::ReadbackRing ring_;
    plat::gpu::Ref<plat::gpu::Texture2D> depthSource_;  // held while it is viewed, as a view holds it
    bool hasDepthView_ = false;
    std::atomic<float> depthLeft_;
    std::atomic<float> depthRight_;
    std::atomic<bool> lastReadOk_{true};
    bool initialised_ = false;
    uint32_t readbackLatency_ = 0;
    uint32_t dispatches_ = 0;
    // The device context is used from the render thread (dispatch) and the transmit thread
    // (read-back) and is not safe for two threads at once.
    std::mutex contextMutex_;
};

}  // namespace HLX
