#include "depth/DFS.h"

#include <algorithm>
#include <limits>

#include "HLXUtils/Log.h"
#include "depth/QueueDispatchedSlot.h"
#include "depth/ReadOldestResult.h"

namespace HLX {

namespace {

// Grey level of one pixel of an eye image; the eye images are 8-bit RGBA or BGRA.
inline uint32_t Grey(const uint8_t* pixel, bool bgra) {
    const uint32_t r = bgra ? pixel[2] : pixel[0];
    const uint32_t g = pixel[1];
    const uint32_t b = bgra ? pixel[0] : pixel[2];
    return (r * 77 + g * 150 + b * 29) >> 8;
}

bool IsEyeFormat(plat::gpu::PixelFormat format) {
    return format == plat::gpu::PixelFormat::R8G8B8A8_UNORM || format == plat::gpu::PixelFormat::B8G8R8A8_UNORM;
}

}  // namespace

DFS::DFS(const PluginSettings* settings, plat::gpu::Device* device, plat::gpu::DeviceContext* context)
    : settings_(settings),
      device_(plat::gpu::Ref<plat::gpu::Device>::share(device)),
      context_(plat::gpu::Ref<plat::gpu::DeviceContext>::share(context)) {}

DFS::~DFS() {
    Release();
}

plat::HRESULT DFS::Init() {
    const plat::HRESULT hr = ring_.Create(2);
    if (plat::failed(hr)) {
        Log(5, nullptr, "Failed to create output buffer");
        return hr;
    }
    sampleCount_ = 0;
    samples_.fill(depth::kEmptySample);
    initialised_ = true;
    return plat::S_OK;
}

bool DFS::MakeSmallTextures(const plat::gpu::Texture2D* left) {
    width_ = left->desc().width;
    height_ = left->desc().height;
    plat::gpu::TextureDesc desc;
    desc.width = width_ / 4;
    desc.height = height_ / 4;
    desc.format = plat::gpu::PixelFormat::R8G8B8A8_UNORM;
    desc.bind_flags = plat::gpu::kBindUnorderedAccess | plat::gpu::kBindShaderResource;
    if (plat::failed(device_->CreateTexture2D(desc, smallA_.put())) ||
        plat::failed(device_->CreateTexture2D(desc, smallB_.put()))) {
        Log(5, nullptr, "Failed to create texture!");
        smallA_.reset();
        smallB_.reset();
        return false;
    }
    texturesMade_ = true;
    return true;
}

void DFS::Process(plat::gpu::Texture2D* leftTexture, plat::gpu::Texture2D* rightTexture) {
    if (!initialised_ || leftTexture == nullptr || rightTexture == nullptr) return;
    std::lock_guard lock(contextMutex_);
    if (!texturesMade_ && !MakeSmallTextures(leftTexture)) return;
    // One estimate at a time: while a result waits to be read, new work would only queue up.
    if (ring_.HasFilled()) return;
    if (!IsEyeFormat(leftTexture->desc().format) || !IsEyeFormat(rightTexture->desc().format)) return;

    Reduce(leftTexture, smallA_.get());
    Reduce(rightTexture, smallB_.get());
    const int slot = ring_.Current();
    depth::GpuResultBuffer& buffer = ring_.Buffer(slot);
    buffer.Elements()[0] = 0;
    buffer.Elements()[1] = 0;
    Match(buffer.Elements());
    buffer.CompleteDispatch(readbackLatency_);
    ++dispatches_;
    depth::QueueDispatchedSlot(ring_, slot);
}

void DFS::Reduce(const plat::gpu::Texture2D* eye, plat::gpu::Texture2D* small) const {
    // Each quarter-size pixel is the mean grey of its 4 x 4 block; an eye image smaller than the
    // first left one leaves the blocks it lacks black instead of being read past its end.
    const bool bgra = eye->desc().format == plat::gpu::PixelFormat::B8G8R8A8_UNORM;
    const uint32_t eyeWidth = eye->desc().width;
    const uint32_t eyeHeight = eye->desc().height;
    const uint8_t* source = eye->plane_data(0);
    uint8_t* target = small->plane_data(0);
    for (uint32_t sy = 0; sy < small->desc().height; ++sy) {
        uint8_t* out = target + static_cast<size_t>(sy) * small->row_pitch();
        for (uint32_t sx = 0; sx < small->desc().width; ++sx) {
            uint32_t sum = 0;
            if ((sx + 1) * 4 <= eyeWidth && (sy + 1) * 4 <= eyeHeight) {
                for (uint32_t y = sy * 4; y < sy * 4 + 4; ++y) {
                    const uint8_t* row = source + static_cast<size_t>(y) * eye->row_pitch();
                    for (uint32_t x = sx * 4; x < sx * 4 + 4; ++x) sum += Grey(row + x * 4u, bgra);
                }
            }
            const auto grey = static_cast<uint8_t>(sum / 16);
            out[sx * 4 + 0] = grey;
            out[sx * 4 + 1] = grey;
            out[sx * 4 + 2] = grey;
            out[sx * 4 + 3] = 255;
        }
    }
}

void DFS::Match(uint32_t* result) const {
    const plat::gpu::Texture2D* a = smallA_.get();
    const plat::gpu::Texture2D* b = smallB_.get();
    const uint32_t w = a->desc().width;
    const uint32_t h = a->desc().height;
    if (w < kGrid * kPatch || h < kGrid * kPatch) return;
    const auto at = [](const plat::gpu::Texture2D* t, uint32_t x, uint32_t y) {
        return static_cast<int>(t->plane_data(0)[static_cast<size_t>(y) * t->row_pitch() + x * 4u]);
    };
    for (uint32_t gy = 0; gy < kGrid; ++gy) {
        for (uint32_t gx = 0; gx < kGrid; ++gx) {
            const uint32_t x0 = (2 * gx + 1) * w / (2 * kGrid) - kPatch / 2;
            const uint32_t y0 = (2 * gy + 1) * h / (2 * kGrid) - kPatch / 2;
            // A patch too near the left edge cannot be searched over every shift: its true match
            // may lie beyond the edge, and its best within reach would count too small a shift.
            if (x0 < kMaxShift) continue;
            // A flat patch matches anywhere: it says nothing about the shift.
            int lo = 255, hi = 0;
            for (uint32_t y = y0; y < y0 + kPatch; ++y)
                for (uint32_t x = x0; x < x0 + kPatch; ++x) {
                    lo = std::min(lo, at(a, x, y));
                    hi = std::max(hi, at(a, x, y));
                }
            if (hi - lo < 8) continue;
            uint32_t bestShift = 0;
            int bestCost = std::numeric_limits<int>::max();
            for (uint32_t d = 0; d <= kMaxShift; ++d) {
                int cost = 0;
                for (uint32_t y = y0; y < y0 + kPatch; ++y)
                    for (uint32_t x = x0; x < x0 + kPatch; ++x) cost += std::abs(at(a, x, y) - at(b, x - d, y));
                if (cost < bestCost) {
                    bestCost = cost;
                    bestShift = d;
                }
            }
            result[0] += bestShift;
            result[1] += 1;
        }
    }
}

bool DFS::ReadResult(depth::GpuResultBuffer& slotBuffer) {
    std::lock_guard lock(contextMutex_);
    const uint32_t* data = nullptr;
    const plat::HRESULT hr = slotBuffer.MapNoWait(&data);
    if (plat::failed(hr)) {
        Log(4, nullptr, "DFS Failed to map buffer (0x%x)!", static_cast<unsigned>(hr));
        return false;
    }
    // No shift (everything far away or no texture to match) gives no sample rather than an
    // infinite distance; the depth stays what it was.
    const auto sample =
        depth::StereoDepthSample(data[0], data[1], settings_->fov, settings_->eyeWidth, settings_->interPupilDistance);
    if (sample) {
        samples_[sampleCount_ % depth::kDepthSampleWindow] = *sample;
        ++sampleCount_;
        const float depthValue = depth::MeanOfSamples(samples_);
        depthLeft_ = depthValue;
        depthRight_ = depthValue;
    }
    slotBuffer.Unmap();
    return true;
}

void DFS::ReadBeforeLeftEye() {
    const auto ok = depth::ReadOldestResult(ring_, [this](depth::GpuResultBuffer& slot) { return ReadResult(slot); });
    if (ok) lastReadOk_ = *ok;
}

void DFS::Release() {
    std::lock_guard lock(contextMutex_);
    smallA_.reset();
    smallB_.reset();
    texturesMade_ = false;
    ring_.Release();
    initialised_ = false;
}

}  // namespace HLX
