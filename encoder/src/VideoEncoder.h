#pragma once
// The hardware encoder back-end a session drives. The vendor back-ends derive
// from it; until one is built in, sessions run without a back-end.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Framecast/EncoderInitParams.h"
#include "Framecast/FrameConfig.h"
#include "Framecast/PlatformTypes.h"

namespace framecast {

// What a session hands the back-end per frame: its own copy of the encoder's
// part of the host's record, and the host's record itself.
struct QueuedFrameConfig {
    uint8_t encoderPart[kFrameConfigEncoderPart];
    FrameConfig* source;
};
static_assert(sizeof(QueuedFrameConfig) == 72);

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    // True when the encoder is ready.
    virtual bool Initialize(const EncoderInitParams& params) = 0;
    virtual void Transmit(ID3D11Texture2D* texture, const QueuedFrameConfig& frame) = 0;
    virtual void Flush() = 0;
    // Stops the encoder and every thread that uses it; nothing touches the
    // back-end once this has returned.
    virtual void Shutdown() = 0;
};

// The back-end for this PC's graphics adapter, or none when no hardware encoder
// can be used.
std::unique_ptr<VideoEncoder> CreateVideoEncoderBackend(uint32_t eye);

}  // namespace framecast
