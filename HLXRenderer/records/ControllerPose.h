#pragma once
// One controller as hosts receive it (GetControllerPose, IPoseCallback): 40 words.
//
// Words 0..6 are the controller's orientation and position; the rest are copied
// unchanged from the headset's controller record (39 words in the pose datagram),
// whose meaning is the headset's:
//
//   words  | from record word
//   7..9   | 13..15
//   10..12 | 10..12
//   13     | 8
//   14..29 | 22..37
//   30     | 7
//   31     | 9        (1 when the controller is absent)
//   32..33 | 38, zero-extended to 64 bits
//   34..39 | 16..21
#include <cstddef>
#include <cstdint>

struct ControllerPose {
    float orientation[4];     // words 0..3: quaternion x, y, z, w
    float position[3];        // words 4..6: x, y, z
    uint32_t words7to31[25];  // words 7..31, see the table above
    uint64_t words32to33;     // words 32..33
    uint32_t words34to39[6];  // words 34..39
};

static_assert(sizeof(ControllerPose) == 160);
static_assert(offsetof(ControllerPose, orientation) == 0);
static_assert(offsetof(ControllerPose, position) == 16);
static_assert(offsetof(ControllerPose, words7to31) == 28);
static_assert(offsetof(ControllerPose, words32to33) == 128);
static_assert(offsetof(ControllerPose, words34to39) == 136);

namespace HLX {

// Words of one controller record in the headset's pose datagram.
inline constexpr size_t kControllerRecordWords = 39;
inline constexpr size_t kControllerRecordBytes = kControllerRecordWords * 4;

// Reads word `index` (0..39) of a ControllerPose as a 32-bit value.
uint32_t ControllerPoseWord(const ControllerPose& pose, size_t index);

// Builds a ControllerPose from one 156-byte controller record (little-endian words).
ControllerPose ControllerPoseFromRecord(const uint8_t* record);

// What an absent controller reads as: all zero except orientation (0, 0, 0, 1),
// position FLT_MAX on every axis and word 31 = 1.
ControllerPose AbsentControllerPose();

}  // namespace HLX
