#include "sinks/FrameConfigRelease.h"

namespace HLX {

void ReleaseFrameConfig(FrameConfig* cfg) {
    if (!cfg) return;
    delete[] cfg->SEIData;
    cfg->SEIData = nullptr;
    delete cfg;
}

}  // namespace HLX
