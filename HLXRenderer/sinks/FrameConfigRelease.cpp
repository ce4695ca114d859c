#include "sinks/FrameConfigRelease.h"

#include "plugin/FrameRecord.h"

namespace HLX {

// The plug-in allocates the records it queues; they are freed by its one rule.
void ReleaseFrameConfig(FrameConfig* cfg) {
    FreeFrameConfig(cfg);
}

}  // namespace HLX
