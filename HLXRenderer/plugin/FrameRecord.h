#pragma once
// The frame records the plug-in queues to its encoders. A record and its SEIData travel with the
// frame and come back to an output sink, which frees them; every party must therefore allocate
// and free them the same way, through these functions.
#include <cstddef>
#include <cstdint>

#include "Framecast/FrameConfig.h"

namespace HLX {

// Bytes of the per-frame data the plug-in sends with each frame.
inline constexpr int32_t kSEISize = 40;

// A copy of source with its own copy of source's SEIData; null when memory runs out.
FrameConfig* CloneFrameConfig(const FrameConfig& source) noexcept;
// A zeroed SEIData buffer of kSEISize bytes; null when memory runs out.
uint8_t* AllocateSEIData() noexcept;
// Frees cfg and its SEIData; null does nothing.
void FreeFrameConfig(FrameConfig* cfg) noexcept;
void FreeSEIData(uint8_t* data) noexcept;

}  // namespace HLX
