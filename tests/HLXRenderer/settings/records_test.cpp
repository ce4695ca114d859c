#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "records/ControllerPose.h"
#include "records/EncoderUpdate.h"
#include "records/IPoseCallback.h"
#include "records/PluginStats.h"
#include "records/PoseState.h"

namespace {

// A controller record whose word n holds 1000 + n (words 0..6 hold floats n + 0.5).
void FillRecord(uint8_t* record) {
    for (uint32_t n = 0; n < HLX::kControllerRecordWords; ++n) {
        uint32_t word = 1000 + n;
        if (n < 7) {
            const float f = static_cast<float>(n) + 0.5f;
            std::memcpy(&word, &f, 4);
        }
        for (int b = 0; b < 4; ++b) record[n * 4 + b] = static_cast<uint8_t>(word >> (8 * b));  // little-endian
    }
}

TEST(ControllerPose, TakesEachWordFromItsPlaceInTheHeadsetRecord) {
    uint8_t record[HLX::kControllerRecordBytes];
    FillRecord(record);
    const ControllerPose pose = HLX::ControllerPoseFromRecord(record);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pose.orientation[i], i + 0.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pose.position[i], i + 4.5f);

    // ControllerPose word -> record word, for the words copied unchanged.
    const struct {
        size_t word;
        uint32_t recordWord;
    } mapping[] = {{7, 13},  {8, 14},  {9, 15},  {10, 10}, {11, 11}, {12, 12}, {13, 8},
                   {14, 22}, {21, 29}, {29, 37}, {30, 7},  {31, 9},  {34, 16}, {39, 21}};
    for (const auto& m : mapping)
        EXPECT_EQ(HLX::ControllerPoseWord(pose, m.word), 1000 + m.recordWord) << "word " << m.word;
    EXPECT_EQ(pose.words32to33, 1000u + 38u);  // zero-extended
}

TEST(ControllerPose, AbsentControllerReadsAsNeutralAndFlagged) {
    const ControllerPose pose = HLX::AbsentControllerPose();
    EXPECT_EQ(pose.orientation[3], 1.0f);
    EXPECT_EQ(pose.orientation[0], 0.0f);
    for (float p : pose.position) EXPECT_EQ(p, FLT_MAX);
    for (size_t w = 7; w < 40; ++w)
        if (w != 32 && w != 33) {
            EXPECT_EQ(HLX::ControllerPoseWord(pose, w), w == 31 ? 1u : 0u) << "word " << w;
        }
    EXPECT_EQ(pose.words32to33, 0u);
}

// A host's callback receives the records through exactly two slots.
class RecordingCallback : public IPoseCallback {
public:
    void OnHmdPose(const PoseState* state) override { hmd = state; }
    void OnControllerPose(uint32_t index, const ControllerPose* pose) override {
        lastIndex = index;
        controller = pose;
    }
    const PoseState* hmd = reinterpret_cast<const PoseState*>(1);
    const ControllerPose* controller = nullptr;
    uint32_t lastIndex = 99;
};

// Hosts built elsewhere call the callback by slot number, not by name: the
// first slot of the table must be OnHmdPose, the second OnControllerPose, and
// nothing (no virtual destructor) may come before them.
TEST(IPoseCallback, HostsReachBothOperationsByTheirSlotNumbers) {
    RecordingCallback host;
    IPoseCallback* callback = &host;
    using HmdSlot = void (*)(IPoseCallback*, const PoseState*);
    using ControllerSlot = void (*)(IPoseCallback*, uint32_t, const ControllerPose*);
    void* const* table = *reinterpret_cast<void* const* const*>(callback);
    PoseState state{};
    reinterpret_cast<HmdSlot>(table[0])(callback, &state);
    reinterpret_cast<ControllerSlot>(table[1])(callback, 1, &state.controllers[0]);
    EXPECT_EQ(host.hmd, &state);
    EXPECT_EQ(host.lastIndex, 1u);
    EXPECT_EQ(host.controller, &state.controllers[0]);
}

}  // namespace
