#pragma once
// The encoder plug-in interface, version 1.1. Slot order is binding: the four
// operations first, the destructor last. Every operation returns an HRESULT
// (0 success).
#include <cstdint>

#include "Framecast/EncoderInitParams.h"
#include "Framecast/FrameConfig.h"
#include "Framecast/PlatformTypes.h"

namespace HLX {

// Major version in the upper 16 bits, minor in the lower.
inline constexpr uint32_t kIFramecastVersion = 0x10001;

struct IFramecast {
    // Sets the session up for one eye; the record is copied before the call returns.
    virtual int32_t Initialize(const EncoderInitParams* params) = 0;
    // Shuts the back-end down; a second call does nothing.
    virtual int32_t Uninitialize() = 0;
    // Hands one rendered eye texture to the encoder with its per-frame record.
    virtual int32_t QueueBuffer(ID3D11Texture2D* texture, FrameConfig* cfg) = 0;
    // Drains the encoder; pending output is discarded.
    virtual int32_t Flush() = 0;
    // Does what Uninitialize does, then frees the object.
    virtual ~IFramecast() = default;
};

}  // namespace HLX
