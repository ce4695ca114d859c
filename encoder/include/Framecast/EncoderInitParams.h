/*
 * Fixes the byte layout by which a host and the encoder plug-in agree on one eye's session
 * settings. Reserved members fill each alignment gap by name, so the record holds no hidden
 * padding. The assertions under the struct pin its size and field offsets, so an edit that shifts
 * a field stops the build instead of making one side misread the other's data.
 */
#pragma once
// The 136-byte record a host gives to IFramecast::Initialize.
#include <cstddef>
#include <cstdint>

#include "Framecast/IEncOutputSink.h"
#include "Framecast/PlatformTypes.h"

struct EncoderInitParams {
    uint32_t eyeIndex;  // 0 left, 1 right (sessions count their own eye)
    // Bytes 4 to 7, which put the pointer after them at offset 8, its 64-bit alignment.
    uint32_t reserved0;
    ID3D11Device* device;             // the host's device; the back-ends encode on it
    HLX::IEncOutputSink* outputSink;  // kept; the encoder sends its frames itself
    uint32_t level;
    uint32_t profile;
    uint32_t entropyCodingMode;
    uint32_t width;
    uint32_t height;
    uint32_t fps;  // numerator, denominator 1
    uint32_t format;
    uint32_t gop;
    uint8_t enableForceIntraRefresh;
    // The flag byte at 56 and these three bring the next 32-bit field to 60.
    uint8_t reserved1[3];
    int32_t intraRefreshLength;
    int32_t intraRefreshPeriod;
    uint32_t idrPeriod;
    uint32_t reserved2;
    uint32_t bitrate;     // bit/s
    uint32_t maxBitrate;  // bit/s
    int32_t bufferSizeVBV;
    uint32_t rcMode;
    uint32_t codec;  // 0 H.264, 1 HEVC
    // Both minimums come before both maximums, at 96, 100, 104 and 108. Grouping them by picture
    // type instead would swap two limits and leave the size unchanged.
    uint32_t minIQP;
    uint32_t minPQP;
    uint32_t maxIQP;
    uint32_t maxPQP;
    uint32_t sliceMode;
    uint32_t sliceSize;
    uint8_t independentSliceEncode;
    uint8_t reserved3[3];
    uint32_t enableHWAccel;
    uint32_t encoderOutputMode;
    uint8_t lowLatencyMode;
    // Fills 133 to 135, so the record ends at 136, a multiple of the pointers' alignment of 8.
    uint8_t reserved4[3];
};

// The total alone would miss two 4-byte fields trading places, so the offsets are checked as well.
static_assert(sizeof(EncoderInitParams) == 136);
static_assert(offsetof(EncoderInitParams, eyeIndex) == 0);
static_assert(offsetof(EncoderInitParams, reserved0) == 4);
static_assert(offsetof(EncoderInitParams, device) == 8);
static_assert(offsetof(EncoderInitParams, outputSink) == 16);
static_assert(offsetof(EncoderInitParams, level) == 24);
static_assert(offsetof(EncoderInitParams, profile) == 28);
static_assert(offsetof(EncoderInitParams, entropyCodingMode) == 32);
static_assert(offsetof(EncoderInitParams, width) == 36);
static_assert(offsetof(EncoderInitParams, height) == 40);
static_assert(offsetof(EncoderInitParams, fps) == 44);
static_assert(offsetof(EncoderInitParams, format) == 48);
static_assert(offsetof(EncoderInitParams, gop) == 52);
static_assert(offsetof(EncoderInitParams, enableForceIntraRefresh) == 56);
static_assert(offsetof(EncoderInitParams, intraRefreshLength) == 60);
static_assert(offsetof(EncoderInitParams, intraRefreshPeriod) == 64);
static_assert(offsetof(EncoderInitParams, idrPeriod) == 68);
static_assert(offsetof(EncoderInitParams, reserved2) == 72);
static_assert(offsetof(EncoderInitParams, bitrate) == 76);
static_assert(offsetof(EncoderInitParams, maxBitrate) == 80);
static_assert(offsetof(EncoderInitParams, bufferSizeVBV) == 84);
static_assert(offsetof(EncoderInitParams, rcMode) == 88);
static_assert(offsetof(EncoderInitParams, codec) == 92);
static_assert(offsetof(EncoderInitParams, minIQP) == 96);
static_assert(offsetof(EncoderInitParams, minPQP) == 100);
static_assert(offsetof(EncoderInitParams, maxIQP) == 104);
static_assert(offsetof(EncoderInitParams, maxPQP) == 108);
static_assert(offsetof(EncoderInitParams, sliceMode) == 112);
static_assert(offsetof(EncoderInitParams, sliceSize) == 116);
static_assert(offsetof(EncoderInitParams, independentSliceEncode) == 120);
static_assert(offsetof(EncoderInitParams, enableHWAccel) == 124);
static_assert(offsetof(EncoderInitParams, encoderOutputMode) == 128);
static_assert(offsetof(EncoderInitParams, lowLatencyMode) == 132);
