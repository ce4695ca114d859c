#pragma once
// A small result buffer that compute work writes and the CPU reads back later.
//
// On a real GPU the results of a dispatch reach a CPU-readable buffer some time after the
// dispatch returns; a map that must not wait fails until then. The buffer keeps that delay as a
// number of such maps (the read-back latency), so callers meet the same timing as on hardware.
#include <cstdint>
#include <vector>

#include "plat/hresult.h"

namespace HLX::depth {

class GpuResultBuffer {
public:
    // E_INVALIDARG for zero elements, E_OUTOFMEMORY when the memory cannot be had.
    plat::HRESULT Create(uint32_t elements);
    void Release();
    bool Created() const { return !elements_.empty(); }
    uint32_t Size() const { return static_cast<uint32_t>(elements_.size()); }

    // The compute side: the elements a dispatch writes, and the end of that dispatch.
    uint32_t* Elements() { return elements_.data(); }
    void CompleteDispatch(uint32_t readbackLatency) { pendingPolls_ = readbackLatency; }

    // The CPU side: a map that does not wait fails with "still drawing" while the results are
    // on their way; each such attempt brings them one step closer.
    plat::HRESULT MapNoWait(const uint32_t** data);
    void Unmap() { mapped_ = false; }
    bool Mapped() const { return mapped_; }

    // Makes every later map fail with this code (a lost device); 0 heals it.
    void FailMapsWith(plat::HRESULT code) { forcedFailure_ = code; }

private:
    std::vector<uint32_t> elements_;
    uint32_t pendingPolls_ = 0;
    plat::HRESULT forcedFailure_ = 0;
    bool mapped_ = false;
};

}  // namespace HLX::depth
