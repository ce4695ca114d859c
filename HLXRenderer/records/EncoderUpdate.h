#pragma once
// A host's request to change the encoders (UpdateConfig).
#include <cstddef>
#include <cstdint>

struct EncoderUpdate {
    enum Flags : uint32_t {
        UpdateBitrate = 1u << 0,  // apply bitrate and maxBitrate
        ForceIFrame = 1u << 1,    // next frame is a key frame; GOP counting restarts there
    };
    uint32_t flags;
    uint32_t bitrate;     // target bit rate, bits per second
    uint32_t maxBitrate;  // maximum bit rate, bits per second
};

static_assert(sizeof(EncoderUpdate) == 12);
static_assert(offsetof(EncoderUpdate, flags) == 0);
static_assert(offsetof(EncoderUpdate, bitrate) == 4);
static_assert(offsetof(EncoderUpdate, maxBitrate) == 8);
