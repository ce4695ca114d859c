/*
 * Models a delayed GPU read-back in plain memory: a dispatch sets a countdown, and each map that
 * finds it above zero lowers it and fails.
 */
#include "depth/GpuResultBuffer.h"

#include <new>

#include "plat/gpu/device.h"

namespace HLX::depth {

plat::HRESULT GpuResultBuffer::Create(uint32_t elements) {
    if (elements == 0) return plat::gpu::E_INVALIDARG;
    try {
        elements_.assign(elements, 0u);
    } catch (const std::bad_alloc&) {
        return plat::E_OUTOFMEMORY;
    }
    pendingPolls_ = 0;
    return plat::S_OK;
}

void GpuResultBuffer::Release() {
    elements_.clear();
    elements_.shrink_to_fit();
    mapped_ = false;
}

plat::HRESULT GpuResultBuffer::MapNoWait(const uint32_t** data) {
    *data = nullptr;
    if (elements_.empty()) return plat::E_FAIL;
    // Checked before the countdown, so a forced failure leaves pendingPolls_ as it was.
    if (forcedFailure_ != 0) return forcedFailure_;
    if (pendingPolls_ > 0) {
        --pendingPolls_;
        return plat::gpu::kErrorWasStillDrawing;
    }
    mapped_ = true;
    *data = elements_.data();
    return plat::S_OK;
}

}  // namespace HLX::depth
