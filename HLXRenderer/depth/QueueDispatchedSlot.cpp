/*
 * Pushes before asking for the front, which would block on an empty queue, then tries one map.
 */
#include "depth/QueueDispatchedSlot.h"

namespace HLX::depth {

void QueueDispatchedSlot(ReadbackRing& ring, int slot) {
    ring.Push(slot);
    ring.Flip();
    GpuResultBuffer& oldest = ring.Buffer(ring.Front());
    const uint32_t* data = nullptr;
    if (plat::succeeded(oldest.MapNoWait(&data))) oldest.Unmap();
}

}  // namespace HLX::depth
