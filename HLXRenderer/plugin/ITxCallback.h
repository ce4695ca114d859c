#pragma once
// The plug-in's transmit callback. Every frame record the plug-in queues carries a pointer to it;
// the output sinks call it on the encoder's output thread around each frame they send, so the
// plug-in can order the two eyes' transmissions and stamp late per-frame values.
#include <cstdint>

#include "Framecast/FrameConfig.h"

namespace HLX {

// Slot order is binding: sinks built apart from the plug-in call through this table.
struct ITxCallback {
    // Before the first packet of a frame; eye 0 left, 1 right.
    virtual void OnTxBegin(uint32_t eye, FrameConfig* cfg) = 0;
    // After the last packet of a frame.
    virtual void OnTxDone(uint32_t eye, FrameConfig* cfg) = 0;

protected:
    ~ITxCallback() = default;
};

}  // namespace HLX
