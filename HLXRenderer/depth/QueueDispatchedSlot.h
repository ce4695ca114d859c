#pragma once
// The step both depth estimators take after a dispatch has filled the ring's current slot.
#include "depth/ReadbackRing.h"

namespace HLX::depth {

// Queues the slot for the read-back, moves the ring on to its other slot, and touches the oldest
// queued result with a map that does not wait: on hardware that tells the driver the result will
// be read soon. The caller holds the device context.
void QueueDispatchedSlot(ReadbackRing& ring, int slot);

}  // namespace HLX::depth
