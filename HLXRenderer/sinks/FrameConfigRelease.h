#pragma once
// A FrameConfig queued to an encoder comes back to the output sink, which owns it from then on:
// the host allocates the record with new and its SEIData with new[].
#include "Framecast/FrameConfig.h"

namespace HLX {

void ReleaseFrameConfig(FrameConfig* cfg);

}  // namespace HLX
