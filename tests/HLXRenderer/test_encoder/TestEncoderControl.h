#pragma once
// The test encoder plug-in's extra exports: switches that make it misbehave the ways a real
// encoder library can, and what it saw (the init records, the frame records, its objects and
// threads), for tests that load it beside the streaming plug-in.
#include <cstdint>

#include "Framecast/EncoderInitParams.h"

struct TestEncoderSwitches {
    uint32_t version = 0x10001;       // what GetIFramecastVersion reports
    char name[32] = "TestFramecast";  // what GetFramecastName reports
    uint8_t createReturnsNull = 0;    // CreateFramecast gives null
    uint8_t skipEncoding = 0;         // frames go back to the sink empty and unread (host-side benchmarks)
    uint8_t recordStreams = 0;        // keep what each eye delivers for TestEncoderGetStream
    uint8_t reserved = 0;
    int32_t initializeResult = 0;  // a negative value: Initialize fails with it
};
static_assert(sizeof(TestEncoderSwitches) == 44);

// What one QueueBuffer carried.
struct TestEncoderFrame {
    uint32_t eye;  // the encoder's eyeIndex
    uint32_t frameNumber;
    uint32_t flags;
    uint32_t bitrate;
    uint32_t maxBitrate;
    int32_t seiSize;
    uint64_t timestamp;
    int64_t txDelay;
    uint8_t sei[40];
};
static_assert(sizeof(TestEncoderFrame) == 80);

struct TestEncoderCounts {
    int32_t alive;  // encoders created and not yet destroyed
    int32_t initializeCalls;
    int32_t uninitializeCalls;
    int32_t flushCalls;
    int32_t queued;     // QueueBuffer calls that were taken
    int32_t delivered;  // frames handed to a sink
    int32_t threads;    // output threads running
    // Frames whose sink call has returned: a sink that sends on the caller's thread has put all
    // of such a frame on the wire, which "delivered" (counted before the call) does not say.
    int32_t sunk;
};
static_assert(sizeof(TestEncoderCounts) == 32);

extern "C" {
void TestEncoderSetSwitches(const TestEncoderSwitches* switches) noexcept;
// Forgets every recorded call (not the switches).
void TestEncoderReset() noexcept;
TestEncoderCounts TestEncoderGetCounts() noexcept;
// The index-th Initialize record in call order; false past the end.
bool TestEncoderGetInitParams(uint32_t index, EncoderInitParams* out) noexcept;
// The index-th queued frame in call order; false past the end. The first 65536 records are kept.
bool TestEncoderGetFrame(uint32_t index, TestEncoderFrame* out) noexcept;
// The encoded stream delivered for one eye while recordStreams was on (Annex B); copies at most
// capacity bytes and returns the whole size.
uint64_t TestEncoderGetStream(uint32_t eye, uint8_t* out, uint64_t capacity) noexcept;
}

using TestEncoderSetSwitchesFn = void (*)(const TestEncoderSwitches*);
using TestEncoderResetFn = void (*)();
using TestEncoderGetCountsFn = TestEncoderCounts (*)();
using TestEncoderGetInitParamsFn = bool (*)(uint32_t, EncoderInitParams*);
using TestEncoderGetFrameFn = bool (*)(uint32_t, TestEncoderFrame*);
using TestEncoderGetStreamFn = uint64_t (*)(uint32_t, uint8_t*, uint64_t);
