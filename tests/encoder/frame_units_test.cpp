// How frames are cut into units, shared by the RTP and the TCP sender.
#include <gtest/gtest.h>

#include "FrameUnits.h"
#include "test_streams.h"

namespace framecast {
namespace {

using fctest::AnnexB;
using fctest::Bytes;
using fctest::MakeNal;

// Checks how ForEachFrameUnit cuts an Annex B frame into units and how IsKeyFrame tells key frames
// from others, for H.264 and HEVC. Cut runs the cutter and gathers its callbacks as offsets from
// the frame's start, so a test compares the whole result with one expected list. The frames are
// built from the NAL constants below, whose sizes fix the expected offsets.
struct Unit {
    size_t offset;  // from the frame's start
    size_t length;
    bool last;
    bool operator==(const Unit&) const = default;
};

// A refused frame adds {0, 0, false}, which no real unit equals: a unit follows a start code and
// is not empty. A list of just that marker also proves that nothing was reported before the
// refusal.
std::vector<Unit> Cut(const Bytes& frame, bool isH264, bool shortCodes = false) {
    std::vector<Unit> units;
    const bool ok = ForEachFrameUnit(frame.data(), frame.size(), FrameUnitRules{isH264, shortCodes},
                                     [&](const uint8_t* u, size_t n, bool last) {
                                         units.push_back({static_cast<size_t>(u - frame.data()), n, last});
                                     });
    if (!ok) units.push_back({0, 0, false});  // marks a refused frame
    return units;
}

// The first byte carries the NAL type: H.264 has it in the low five bits (0x67 gives 7, an SPS),
// HEVC in the six bits above the lowest (0x40 gives 32, a VPS). The second argument is the size of
// the whole NAL, header included.
const Bytes kSps = MakeNal({0x67, 0x42}, 12);
const Bytes kPps = MakeNal({0x68}, 5);
const Bytes kIdr = MakeNal({0x65}, 300);
const Bytes kSlice = MakeNal({0x41}, 200);
const Bytes kVps = MakeNal({0x40, 0x01}, 20);
const Bytes kHevcSps = MakeNal({0x42, 0x01}, 30);
const Bytes kHevcPps = MakeNal({0x44, 0x01}, 8);
const Bytes kHevcIdr = MakeNal({0x28, 0x01}, 400);

TEST(FrameUnits, KeyFrameParameterSetsGoAlone) {
    const Bytes frame = AnnexB({kSps, kPps, kIdr, kIdr});
    // With four-byte start codes the SPS fills bytes 4 to 15, the PPS 20 to 24, and the slices
    // start at 29.
    const std::vector<Unit> expected = {{4, 12, false}, {20, 5, false}, {29, frame.size() - 29, true}};
    EXPECT_EQ(Cut(frame, true), expected) << "the second slice travels inside the last unit";
}

TEST(FrameUnits, HevcKeyFrameHasThreeParameterSets) {
    const Bytes frame = AnnexB({kVps, kHevcSps, kHevcPps, kHevcIdr, kHevcIdr});
    const std::vector<Unit> expected = {{4, 20, false}, {28, 30, false}, {62, 8, false}, {74, frame.size() - 74, true}};
    EXPECT_EQ(Cut(frame, false), expected);
}

TEST(FrameUnits, NonKeyFrameGoesWholeWithInnerStartCodes) {
    const Bytes frame = AnnexB({kSlice, kSlice, kSlice});
    const std::vector<Unit> expected = {{4, frame.size() - 4, true}};
    EXPECT_EQ(Cut(frame, true), expected);
}

TEST(FrameUnits, ShortStartCodesSplitOnlyWhenAsked) {
    Bytes frame = {0, 0, 0, 1};
    frame.insert(frame.end(), kSps.begin(), kSps.end());
    frame.insert(frame.end(), {0, 0, 1});
    frame.insert(frame.end(), kPps.begin(), kPps.end());
    frame.insert(frame.end(), {0, 0, 1});
    frame.insert(frame.end(), kIdr.begin(), kIdr.end());
    // The three-byte codes sit at 16 and 24, so the units after them start at 19 and 27.
    const std::vector<Unit> split = {{4, 12, false}, {19, 5, false}, {27, 300, true}};
    EXPECT_EQ(Cut(frame, true, true), split);
    const std::vector<Unit> whole = {{4, frame.size() - 4, true}};
    EXPECT_EQ(Cut(frame, true, false), whole);
}

TEST(FrameUnits, EmptyUnitsAreSkippedAndTheLastRealUnitIsLast) {
    Bytes frame = AnnexB({kSps, kPps});
    frame.insert(frame.end(), {0, 0, 0, 1});  // a key frame that ends in a start code
    const std::vector<Unit> expected = {{4, 12, false}, {20, 5, true}};
    EXPECT_EQ(Cut(frame, true), expected);
    Bytes doubled = {0, 0, 0, 1};
    const Bytes rest = AnnexB({kSps, kPps, kIdr});
    doubled.insert(doubled.end(), rest.begin(), rest.end());
    // A doubled leading start code hides the SPS, so this is no key frame: one unit.
    EXPECT_EQ(Cut(doubled, true), (std::vector<Unit>{{8, doubled.size() - 8, true}}));
}

TEST(FrameUnits, FramesThatCannotBeCutAreRefused) {
    const std::vector<Bytes> refused = {
        {}, {0, 0, 0, 1}, {0, 0, 1, 0x65}, {0x65, 1, 2, 3, 4, 5}, {0, 0, 1, 0x65, 0x88, 0x99}};
    for (const auto& frame : refused) EXPECT_EQ(Cut(frame, true), (std::vector<Unit>{{0, 0, false}})) << frame.size();
    // One byte after a four-byte start code is the least that passes.
    EXPECT_EQ(Cut(Bytes{0, 0, 0, 1, 0x65}, true), (std::vector<Unit>{{4, 1, true}}));
    EXPECT_EQ(Cut(Bytes{0, 0, 1, 0x65, 0x88}, true, true), (std::vector<Unit>{{3, 2, true}}));
}

TEST(FrameUnits, KeyFrameTest) {
    EXPECT_TRUE(IsKeyFrame(AnnexB({kSps}).data(), 16, true));
    EXPECT_FALSE(IsKeyFrame(AnnexB({kIdr}).data(), 16, true))
        << "an IDR without parameter sets is not a key frame here";
    EXPECT_TRUE(IsKeyFrame(AnnexB({kVps}).data(), 16, false));
    EXPECT_FALSE(IsKeyFrame(AnnexB({kHevcSps}).data(), 16, false));
    // A NAL whose first byte is zero has type 0, so it is no parameter set.
    const Bytes zero = {0, 0, 0, 1, 0, 0};
    EXPECT_FALSE(IsKeyFrame(zero.data(), zero.size(), true));
}

}  // namespace
}  // namespace framecast
