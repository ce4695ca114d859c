#pragma once
// The 80-byte per-eye, per-frame record that travels with a texture through
// QueueBuffer. Bytes 0..63 are the encoder's part, 64..79 the host's.
#include <cstddef>
#include <cstdint>

#include "Framecast/ITxCallback.h"

// Bits of FrameConfig::flags. Host and encoder each keep their own meaning of a bit.
namespace FrameFlags {
inline constexpr uint32_t kKeyFrame = 0x2;      // host: key frame; the encoder ignores it
inline constexpr uint32_t kInsertIdr = 0x4;     // encoder: encode this picture as an IDR
inline constexpr uint32_t kReconfigure = 0x40;  // host: new bit rates; encoder: step the GOP down
}  // namespace FrameFlags

struct FrameConfig {
    uint8_t reserved0[16];
    uint32_t bitrate;     // new target bit rate, valid with kReconfigure
    uint32_t maxBitrate;  // new maximum bit rate, valid with kReconfigure
    uint8_t reserved1[8];
    uint8_t* SEIData;      // the host's frame data
    int32_t SEISize;       // byte size of SEIData
    uint32_t flags;        // FrameFlags
    uint64_t timestamp;    // host time stamp of the frame's pose
    uint32_t frameNumber;  // host per-eye frame counter
    uint32_t reserved2;
    int64_t txDelay;               // host part
    HLX::ITxCallback* txCallback;  // host part
};

// The part of the record the encoder copies at QueueBuffer.
inline constexpr size_t kFrameConfigEncoderPart = 64;

static_assert(sizeof(void*) == 8, "the contract is defined for 64-bit hosts");
static_assert(sizeof(FrameConfig) == 80);
static_assert(offsetof(FrameConfig, reserved0) == 0);
static_assert(offsetof(FrameConfig, bitrate) == 16);
static_assert(offsetof(FrameConfig, maxBitrate) == 20);
static_assert(offsetof(FrameConfig, reserved1) == 24);
static_assert(offsetof(FrameConfig, SEIData) == 32);
static_assert(offsetof(FrameConfig, SEISize) == 40);
static_assert(offsetof(FrameConfig, flags) == 44);
static_assert(offsetof(FrameConfig, timestamp) == 48);
static_assert(offsetof(FrameConfig, frameNumber) == 56);
static_assert(offsetof(FrameConfig, reserved2) == 60);
static_assert(offsetof(FrameConfig, txDelay) == 64);
static_assert(offsetof(FrameConfig, txCallback) == 72);
