// Pose cache, pose header, settings, GOP ladder and the packet CRC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Crc32.h"
#include "EncoderSettings.h"
#include "GopLadder.h"
#include "PoseCache.h"
#include "PoseHeader.h"
#include "temp_dir.h"

namespace framecast {
namespace {

// Checks the small pieces around the encoder: the pose ring, the header made from a cached pose,
// the GOP steps, the settings file and the packet CRC. PoseWithPosition makes records that differ
// only in position[0], so a test can tell which store filled an entry. The settings tests write a
// real file into a temporary directory and read it back, and the CRC tests hold the fast forms
// against a bit-by-bit reference.
PoseRecord PoseWithPosition(float x) {
    PoseRecord p{};
    p.valid = 1;
    p.position[0] = x;
    // A value that must not survive: Store puts the record's sequence number here, as the wrap
    // test shows.
    p.timestamp = 0xDEADBEEF;
    p.depth = 1.5f;
    return p;
}

// The ring has 500 entries and the newest is the one before the next to be written, (stores + 499)
// % 500. So 501 stores give entry 0, and an untouched cache gives 499, where the depth is written
// all the same.
struct DepthCase {
    int stores;
    uint32_t entryWritten;
};

class PoseDepthEntry : public ::testing::TestWithParam<DepthCase> {};

TEST_P(PoseDepthEntry, DepthGoesToTheNewestEntry) {
    auto cache = std::make_unique<PoseCache>();
    for (int i = 0; i < GetParam().stores; ++i) cache->Store(PoseWithPosition(static_cast<float>(i)));
    cache->SetNewestDepth(7.25f);
    const uint32_t entry = GetParam().entryWritten;
    EXPECT_EQ(cache->NewestEntryIndex(), entry);
    EXPECT_EQ(cache->Entry(entry).depth, 7.25f);
    // Every other field of the entry stays as stored.
    if (GetParam().stores > 0) {
        // Positions count from 0, so the newest record holds stores - 1. With no stores there is
        // no record to compare.
        EXPECT_EQ(cache->Entry(entry).position[0], static_cast<float>(GetParam().stores - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, PoseDepthEntry,
                         ::testing::Values(DepthCase{0, 499}, DepthCase{1, 0}, DepthCase{499, 498}, DepthCase{500, 499},
                                           DepthCase{501, 0}, DepthCase{1000, 499}));

TEST(PoseCache, StoresSequenceNumbersAndWrapsAfter500) {
    auto cache = std::make_unique<PoseCache>();
    for (int i = 0; i < 501; ++i) cache->Store(PoseWithPosition(static_cast<float>(i)));
    EXPECT_EQ(cache->counter(), 501u);
    // Store number 501 carries sequence 500 and lands in 500 % 500 = 0, while entry 1 still holds
    // its first record. Entry takes sequence numbers past the ring's end too: 503 % 500 = 3.
    const PoseRecord first = cache->Entry(0);
    EXPECT_EQ(first.timestamp, 500u) << "the 501st record overwrites entry 0";
    EXPECT_EQ(first.position[0], 500.0f);
    EXPECT_EQ(cache->Entry(1).timestamp, 1u);
    EXPECT_EQ(cache->Entry(503).timestamp, 3u) << "a frame tagged 503 reads entry 3";
    EXPECT_EQ(first.depth, 1.5f);
}

// Comparing bits is needed because a NaN never equals itself and 0.0f equals -0.0f, so a float
// comparison would fail on the one and miss a lost sign flip on the other.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(PoseHeader, OrientationSignBitsFlipPositionCopied) {
    PoseRecord cached{};
    const float orientation[4] = {0.1f, -0.2f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
    std::memcpy(cached.orientation, orientation, sizeof orientation);
    cached.position[0] = 1;
    cached.position[1] = 2;
    cached.position[2] = 3;
    cached.timestamp = 3;
    cached.depth = 4.5f;
    cached.poseTime = 2'000'000;  // 2000 ms
    // The pose time is in microseconds and the clock in nanoseconds: 2'017'900'000 ns is 2017
    // whole ms, less 2000 ms gives 17. Rounding would give 18.
    const PoseHeader h = MakePoseHeader(cached, 2'017'900'000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(h.orientation[i]), Bits(orientation[i]) ^ 0x80000000u) << i;
    EXPECT_EQ(h.position[0], 1.0f);
    EXPECT_EQ(h.position[1], 2.0f);
    EXPECT_EQ(h.position[2], 3.0f);
    EXPECT_EQ(h.sequence, 3u);
    EXPECT_EQ(h.depth, 4.5f);
    EXPECT_EQ(h.latencyMs, 17);
    EXPECT_EQ(h.reserved0, 0u);
    EXPECT_EQ(h.reserved1, 0u);
}

TEST(PoseHeader, LatencyOfAPoseAheadOfTheClockIsNegative) {
    // 5'000'000 us is 5000 ms and 3'000'000'000 ns is 3000 ms, so the result is 3000 - 5000 =
    // -2000. It has to stay signed.
    EXPECT_EQ(PoseLatencyMs(5'000'000, 3'000'000'000), -2000);
    EXPECT_EQ(PoseLatencyMs(999, 1'999'999), 1) << "both sides are truncated to whole milliseconds";
}

TEST(GopLadder, StepsDownRungByRungAndStopsAtThree) {
    // Repeated calls walk from 72 down to 3 in nine steps. A value that is not a rung, such as 5,
    // 0, -4 or 100, comes back unchanged and is not moved to the nearest rung.
    const std::pair<int32_t, int32_t> rungs[] = {{72, 36}, {36, 24}, {24, 18}, {18, 12}, {12, 9}, {9, 8},   {8, 6},
                                                 {6, 4},   {4, 3},   {3, 3},   {5, 5},   {0, 0},  {-4, -4}, {100, 100}};
    for (const auto& [from, to] : rungs) EXPECT_EQ(NextLowerGop(from), to) << from;
}

// One settings file and the values expected from it. A null ini means that no file is written, so
// that row pins the defaults.
struct SettingsCase {
    const char* ini;
    int32_t tcp, tcpchannel;
    uint16_t portl, portr;
    int32_t gop, crc;
};

class SettingsReader : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsReader, ReadsAndNormalises) {
    testsupport::TempDir dir;
    const auto& c = GetParam();
    if (c.ini) dir.write("HLXPlugin.ini", c.ini);
    const EncoderSettings s = ReadEncoderSettings(dir.file("HLXPlugin.ini"));
    EXPECT_EQ(s.tcp, c.tcp);
    EXPECT_EQ(s.tcpchannel, c.tcpchannel);
    EXPECT_EQ(s.portl, c.portl);
    EXPECT_EQ(s.portr, c.portr);
    EXPECT_EQ(s.codegop, c.gop);
    EXPECT_EQ(s.crc, c.crc);
}

// Section and key names match in either case. A nonzero tcp becomes 1, even 7 or -1, and a
// tcpchannel of 0 or 3 becomes 1. Ports outside 1 to 65535 fall back to their own defaults, 29702
// and 29704. Numbers are read up to the first character that is not a digit, so "12x" gives 12 and
// "9 frames" gives 9, while "abc" leaves the default of 4.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReader,
    ::testing::Values(SettingsCase{nullptr, 0, 1, 29702, 29704, 4, 0},
                      SettingsCase{"[LUMO]\ntcp=1\ntcpchannel=2\nportl=30000\nportr=30002\ncodegop=72\ncrc=1\n", 1, 2,
                                   30000, 30002, 72, 1},
                      SettingsCase{"[lumo]\nTCP=7\nTcpChannel=3\n", 1, 1, 29702, 29704, 4, 0},
                      SettingsCase{"[LUMO]\ntcp=-1\ntcpchannel=0\nportl=0\nportr=65536\n", 1, 1, 29702, 29704, 4, 0},
                      SettingsCase{"[LUMO]\nportl=-5\nportr=65535\ncodegop=abc\n", 0, 1, 29702, 65535, 4, 0},
                      SettingsCase{"[LUMO]\nportl=12x\ncodegop=9 frames\n", 0, 1, 12, 29704, 9, 0}));

TEST(SettingsReader, OtherKeysAndDefaults) {
    testsupport::TempDir dir;
    dir.write(
        "HLXPlugin.ini",
        "[codec]\nbitrate=40000000\n[LUMO]\nHEVC=1\nSLICES=1\nRTPSLICES=1\ncoderatecontrol=2\n[Function]\noutfile=1\n");
    const EncoderSettings s = ReadEncoderSettings(dir.file("HLXPlugin.ini"));
    EXPECT_EQ(s.bitrate, 40000000);
    // Neither maxBitrate nor eyeWidth is in the file, so these two values come from the reader
    // itself.
    EXPECT_EQ(s.maxBitrate, 50000000);
    EXPECT_EQ(s.hevc, 1);
    EXPECT_EQ(s.slices, 1);
    EXPECT_EQ(s.rtpSlices, 1);
    EXPECT_EQ(s.coderatecontrol, 2);
    EXPECT_EQ(s.outfile, 1);
    EXPECT_EQ(s.eyeWidth, 1920);
}

TEST(SettingsPath, LibraryNameRemovedAndIniAppended) {
    // The match is on the exact, case-sensitive text "Framecast.so", and every occurrence goes,
    // also one in a directory name, which leaves "/opt//x/". A path without it is kept whole and
    // the ini name is joined straight on.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/vr/driver/bin/linux64/Framecast.so", "/opt/vr/driver/bin/linux64/HLXPlugin.ini"},
        {"/opt/Framecast.so/x/Framecast.so", "/opt//x/HLXPlugin.ini"},
        {"/opt/vr/libFramecast2.so", "/opt/vr/libFramecast2.soHLXPlugin.ini"},
        {"/opt/vr/framecast.so", "/opt/vr/framecast.soHLXPlugin.ini"},
        {"", "HLXPlugin.ini"},
    };
    for (const auto& [library, ini] : cases) EXPECT_EQ(SettingsPathForLibrary(library), ini) << library;
}

// Bit by bit, as the polynomial is defined.
uint32_t ReferenceCrc(const uint8_t* data, size_t size) {
    // Starts at zero, takes the high bit first and has no final inversion, so an empty range gives
    // 0. The reflected CRC-32C differs on these points, and its value for "abc" is the one the
    // next test rules out.
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t{data[i]} << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x1EDC6F41u : crc << 1;
    }
    return crc;
}

TEST(Crc32, KnownValues) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(CalcCrc32(abc, abc + 3), 0x72EB4694u);
    EXPECT_NE(CalcCrc32(abc, abc + 3), 0x364B3FB7u) << "must not be the reflected CRC-32C";
    EXPECT_EQ(CalcCrc32(abc, abc), 0u);
}

TEST(Crc32, EveryFormMatchesTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    std::vector<std::pair<const char*, uint32_t (*)(const uint8_t*, const uint8_t*)>> forms = {
        {"chosen", CalcCrc32}, {"table", CalcCrc32Table}};
    // The instruction form may only run where the processor has it; elsewhere the other two are
    // still checked.
    if (Crc32InstructionAvailable()) forms.push_back({"instruction", CalcCrc32Instruction});
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Must hold the largest offset plus the largest size: 7 + 3 * 1344 + 200 = 4239 bytes.
    std::vector<uint8_t> data(5000);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    for (const auto& [name, crc] : forms) {
        const uint8_t abc[] = {'a', 'b', 'c'};
        EXPECT_EQ(crc(abc, abc + 3), 0x72EB4694u) << name;
        for (size_t offset = 0; offset < 8; ++offset)
            // Up to a full payload and past it: buffers the processor's form cuts
            // into side-by-side chains once, several times, and with every tail.
            for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 63, 1343, 1344, 1345, 1356, 1358, 1431 - 72, 2 * 1344 + 23,
                                3 * 1344 + 200})
                EXPECT_EQ(crc(data.data() + offset, data.data() + offset + size),
                          ReferenceCrc(data.data() + offset, size))
                    << name << " " << offset << "/" << size;
    }
}

}  // namespace
}  // namespace framecast
