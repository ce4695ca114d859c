/*
 * Turns the host's depth texture into one scene distance in two separate halves. SetDepthTexture
 * counts the left eye's depths into the ring's current slot and queues it; ReadBeforeLeftEye later
 * passes the oldest slot to ReadResult, which stores the distance for both eyes. contextMutex_
 * keeps the halves from touching a slot's buffer at once, and a new histogram starts only when the
 * queue is empty. Until Init has succeeded, SetDepthTexture does nothing.
 */
#include "depth/DepthAnalyzer.h"

#include <algorithm>
#include <cstring>

#include "HLXUtils/Log.h"
#include "depth/DepthMath.h"
#include "depth/QueueDispatchedSlot.h"
#include "depth/ReadOldestResult.h"

namespace HLX {

// Both depths start at the scaled far plane, so a caller reads a far distance before the first
// result: 1000 with a scale of 2 gives 500.
DepthAnalyzer::DepthAnalyzer(const PluginSettings* settings, const PluginPrivateSettings* privateSettings,
                             plat::gpu::Device* device, plat::gpu::DeviceContext* context)
    : settings_(settings),
      privateSettings_(privateSettings),
      device_(plat::gpu::Ref<plat::gpu::Device>::share(device)),
      context_(plat::gpu::Ref<plat::gpu::DeviceContext>::share(context)),
      depthLeft_(settings->farClipPlane / settings->positionScaleZ),
      depthRight_(settings->farClipPlane / settings->positionScaleZ) {}

DepthAnalyzer::~DepthAnalyzer() {
    Release();
}

plat::HRESULT DepthAnalyzer::Init() {
    // The clear and histogram passes are built in; only the result ring can fail.
    const plat::HRESULT hr = ring_.Create(depth::kHistogramBins);
    if (plat::failed(hr)) {
        Log(5, nullptr, "Failed to create output buffer");
        return hr;
    }
    initialised_ = true;
    return plat::S_OK;
}

plat::HRESULT DepthAnalyzer::SetDepthTexture(bool isLeftEye, plat::gpu::Texture2D* depthTexture) {
    if (depthTexture == nullptr || privateSettings_->atwMode == 0 || !isLeftEye || !initialised_) return plat::S_OK;
    std::lock_guard lock(contextMutex_);
    // One estimate at a time: while a result waits to be read, new work would only queue up.
    if (ring_.HasFilled()) return plat::S_OK;

    // The view is set up again only when the texture changes. After an unreadable format
    // hasDepthView_ stays false, so the next call checks the format again.
    if (depthTexture != depthSource_.get() || !hasDepthView_) {
        depthSource_.reset();
        hasDepthView_ = false;
        if (!depth::DepthViewFormat(depthTexture->desc().format)) {
            Log(5, nullptr, "CreateDepthTextureSRV: Invalid Z-Buffer format!");
            return plat::S_OK;
        }
        depthSource_ = plat::gpu::Ref<plat::gpu::Texture2D>::share(depthTexture);
        hasDepthView_ = true;
    }

    const int slot = ring_.Current();
    depth::GpuResultBuffer& buffer = ring_.Buffer(slot);
    ClearAndCountHistogram(buffer.Elements());
    // QueueDispatchedSlot uses up one of these failing maps itself: with a latency of 2, the first
    // ReadResult still fails and the second succeeds.
    buffer.CompleteDispatch(readbackLatency_);
    ++dispatches_;
    depth::QueueDispatchedSlot(ring_, slot);
    return plat::S_OK;
}

void DepthAnalyzer::ClearAndCountHistogram(uint32_t* bins) const {
    std::fill_n(bins, depth::kHistogramBins, 0u);
    const plat::gpu::Texture2D* texture = depthSource_.get();
    const depth::Groups groups = depth::HistogramGroups(settings_->eyeWidth, settings_->eyeHeight);
    // The tiles cover the eye size; a depth buffer of another size is counted only where it
    // has pixels.
    const uint32_t width = std::min(groups.x * depth::kHistogramTile, texture->desc().width);
    const uint32_t height = std::min(groups.y * depth::kHistogramTile, texture->desc().height);
    const uint8_t* base = texture->plane_data(0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = base + static_cast<size_t>(y) * texture->row_pitch();
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t value;
            std::memcpy(&value, row + x * 2u, sizeof value);
            // The high byte picks the bin, so 0x80FF lands in bin 128 and no 16-bit value can pass
            // bin 255.
            ++bins[value >> 8];
        }
    }
}

bool DepthAnalyzer::ReadResult(depth::GpuResultBuffer& slotBuffer) {
    std::lock_guard lock(contextMutex_);
    const uint32_t* bins = nullptr;
    const plat::HRESULT hr = slotBuffer.MapNoWait(&bins);
    if (plat::failed(hr)) {
        Log(4, nullptr, "Failed to map buffer (0x%x)!", static_cast<unsigned>(hr));
        return false;
    }
    // Modes other than 2 report the far plane and leave the histogram unused.
    float depthValue = settings_->farClipPlane / settings_->positionScaleZ;
    if (privateSettings_->atwMode == 2) {
        const float m = depth::HistogramMean(bins);
        // The mean is 1 near and close to 0 far, so dividing by it moves the distance outwards:
        // near plane 0.1, mean 0.5 and scale 1 give 0.2. HistogramMean never returns 0, even for
        // empty bins.
        depthValue = settings_->nearClipPlane / (m * settings_->positionScaleZ);
    }
    depthLeft_ = depthValue;
    depthRight_ = depthValue;
    slotBuffer.Unmap();
    return true;
}

void DepthAnalyzer::ReadBeforeLeftEye() {
    const auto ok = depth::ReadOldestResult(ring_, [this](depth::GpuResultBuffer& slot) { return ReadResult(slot); });
    if (ok) lastReadOk_ = *ok;
}

void DepthAnalyzer::Release() {
    std::lock_guard lock(contextMutex_);
    depthSource_.reset();
    hasDepthView_ = false;
    ring_.Release();
    initialised_ = false;
}

}  // namespace HLX
