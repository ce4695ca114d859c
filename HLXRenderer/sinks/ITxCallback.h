#pragma once
// The plug-in's transmit callback: every output sink calls OnTxBegin before the first packet of
// a frame and OnTxDone after its last, on the encoder's output thread, so the plug-in can order
// the two eyes on the link. eye is 0 left, 1 right (2 and 3 for the alpha streams).
#include <cstdint>

#include "Framecast/FrameConfig.h"

namespace HLX {

struct ITxCallback {
    virtual void OnTxBegin(uint32_t eye, FrameConfig* cfg) = 0;
    virtual void OnTxDone(uint32_t eye, FrameConfig* cfg) = 0;
    // The headset cannot decode the eye's next pictures (a new connection, or packets that could
    // not go out): its next frame should be a key frame. Called on the encoder's output thread.
    virtual void OnKeyFrameNeeded(uint32_t eye) { (void)eye; }

protected:
    // Never deleted through this interface: the plug-in object owns itself.
    ~ITxCallback() = default;
};

}  // namespace HLX
