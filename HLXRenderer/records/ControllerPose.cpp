/*
 * Converts the headset's 39-word controller records into the 40-word ControllerPose and reads
 * single words back out. Each record word is used exactly once; the extra word comes from widening
 * record word 38 to 64 bits.
 */
#include "records/ControllerPose.h"

#include <bit>
#include <cfloat>
#include <cstring>

namespace HLX {
namespace {

uint32_t RecordWord(const uint8_t* record, size_t word) {
    const uint8_t* p = record + word * 4;
    // Built byte by byte, so neither alignment nor host byte order matters. The casts come before
    // the shifts because a byte promoted to int could overflow at << 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The record words that fill ControllerPose words 7..31, in that order.
constexpr uint8_t kRecordWordFor7to31[25] = {13, 14, 15,                      // 7..9
                                             10, 11, 12,                      // 10..12
                                             8,                               // 13
                                             22, 23, 24, 25, 26, 27, 28, 29,  // 14..21
                                             30, 31, 32, 33, 34, 35, 36, 37,  // 22..29
                                             7,                               // 30
                                             9};                              // 31

}  // namespace

uint32_t ControllerPoseWord(const ControllerPose& pose, size_t index) {
    uint32_t words[40];
    static_assert(sizeof words == sizeof(ControllerPose));
    std::memcpy(words, &pose, sizeof words);
    // An index of 40 or more reads as 0.
    return index < 40 ? words[index] : 0;
}

ControllerPose ControllerPoseFromRecord(const uint8_t* record) {
    ControllerPose pose{};
    for (size_t i = 0; i < 4; ++i) pose.orientation[i] = std::bit_cast<float>(RecordWord(record, i));
    for (size_t i = 0; i < 3; ++i) pose.position[i] = std::bit_cast<float>(RecordWord(record, 4 + i));
    // Entry i fills word 7 + i: i = 6 gives word 13, taken from record word 8.
    for (size_t i = 0; i < 25; ++i) pose.words7to31[i] = RecordWord(record, kRecordWordFor7to31[i]);
    pose.words32to33 = RecordWord(record, 38);
    for (size_t i = 0; i < 6; ++i) pose.words34to39[i] = RecordWord(record, 16 + i);
    return pose;
}

ControllerPose AbsentControllerPose() {
    ControllerPose pose{};
    pose.orientation[3] = 1.0f;
    pose.position[0] = pose.position[1] = pose.position[2] = FLT_MAX;
    // words32to33 stays 0 here; PoseTracker::HandleTimeout sets it to all ones for a controller
    // that was lost.
    pose.words7to31[31 - 7] = 1;
    return pose;
}

}  // namespace HLX
