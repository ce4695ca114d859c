// The video file sink: the SEI unit in front of every frame (size coding, escaping), and a
// recording that ffprobe reads frame for frame with the metadata where a reader finds it.
#include <gtest/gtest.h>

#include <cstring>

#include "process.h"
#include "rtp_test_support.h"
#include "sinks/HLXFileSink.h"

namespace {

using HLX::HLXFileSink;
using rtptest::Bytes;

// Gives the video file sink hand-built metadata records and encoded frames, then reads back the
// file it wrote. Config allocates a record on the heap and the sink it is passed to takes over its
// release, so the tests do not delete it. SeiUnit isolates the bytes of a single metadata unit for
// exact comparison, while the recording test goes through whole frames and single slices and
// checks the result both with ffprobe and by walking the NAL units.
FrameConfig* Config(uint32_t n, const Bytes& sei) {
    auto* cfg = new FrameConfig{};
    cfg->SEIData = new uint8_t[sei.size()];
    std::memcpy(cfg->SEIData, sei.data(), sei.size());
    cfg->SEISize = static_cast<int32_t>(sei.size());
    cfg->timestamp = n;
    cfg->frameNumber = n;
    return cfg;
}

Bytes SeiUnit(const Bytes& sei) {
    // A new folder for each call, so the file holds this one unit and nothing from an earlier
    // case.
    rtptest::SettingsFolder folder;
    {
        HLXFileSink sink(0, "sei.h264", true);
        // The return value counts the metadata bytes passed in, not the longer unit with its
        // header, UUID and escapes.
        EXPECT_EQ(sink.WriteUnregisteredSEIData(sei.data(), static_cast<int32_t>(sei.size()), 0), sei.size());
    }
    const std::string file = folder.dir().read("sei.h264");
    return Bytes(file.begin(), file.end());
}

TEST(FileSinkSei, SizeCodingAndEscaping) {
    // A four-byte start code, NAL type 6 (SEI), then payload type 5, user data unregistered.
    const Bytes head = {0, 0, 0, 1, 0x06, 0x05};
    const Bytes uuid(HLXFileSink::kSeiUuid, HLXFileSink::kSeiUuid + 16);
    struct Case {
        const char* name;
        Bytes sei;
        Bytes sizeBytes;
    };
    // The coded size includes the 16-byte UUID, and each 0xFF means 255 with more to follow: 40 +
    // 16 = 56 is 0x38, 239 + 16 = 255 is FF 00, and 300 + 16 = 316 = 255 + 61 is FF 3D. The filler
    // 0x11 needs no escaping.
    const Case cases[] = {
        {"the 40-byte metadata", Bytes(40, 0x11), {0x38}},
        {"size 255 takes a second byte", Bytes(239, 0x11), {0xFF, 0x00}},
        {"300 bytes", Bytes(300, 0x11), {0xFF, 0x3D}},
        {"size 254", Bytes(238, 0x11), {0xFE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected = head;
        expected.insert(expected.end(), c.sizeBytes.begin(), c.sizeBytes.end());
        expected.insert(expected.end(), uuid.begin(), uuid.end());
        expected.insert(expected.end(), c.sei.begin(), c.sei.end());
        // The closing byte 0x80 is the stop bit followed by zero alignment bits.
        expected.push_back(0x80);
        EXPECT_EQ(SeiUnit(c.sei), expected);
    }
    // 40 zero bytes: nineteen groups 00 00 03, then 00 00.
    Bytes zeros = SeiUnit(Bytes(40, 0));
    // Cuts off start code, two type bytes and one size byte (7 in all) and the UUID in front, and
    // the closing 0x80 behind.
    Bytes body(zeros.begin() + 7 + 16, zeros.end() - 1);
    Bytes expected;
    for (int i = 0; i < 19; ++i) expected.insert(expected.end(), {0, 0, 3});
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(body, expected);
    EXPECT_EQ(SeiUnit(Bytes{}), Bytes{}) << "no metadata, no unit";
}

TEST(FileSink, FfprobeCountsEveryFrameAndTheMetadataPrecedesEach) {
    if (!testsupport::have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    rtptest::SettingsFolder folder;
    std::string error;
    constexpr int kFrames = 10;
    const Bytes stream = rtptest::MakeSlicedStream(folder.dir().file("source.es"), false, kFrames, 2, 5, error);
    ASSERT_FALSE(stream.empty()) << error;
    const auto frames = rtptest::AccessUnits(stream, false);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    {
        // The name has a Windows-style current-directory prefix, yet the file is read below as
        // OutputRight.h264 in the settings folder.
        HLXFileSink sink(1, ".\\OutputRight.h264", true);
        ASSERT_TRUE(sink.IsOpen());
        for (uint32_t f = 0; f < frames.size(); ++f) {
            Bytes sei(40);
            // The first byte, 0x40 + f, marks the frame. The values stay between 0x40 and 0x70, so
            // no escape bytes lengthen the unit and the fixed offsets below hold.
            for (size_t i = 0; i < sei.size(); ++i) sei[i] = static_cast<uint8_t>(0x40 + f + i);
            if (f % 2) {
                EXPECT_EQ(sink.ProcessFrame(frames[f].data(), frames[f].size(), Config(f, sei), nullptr, 0),
                          frames[f].size());
            } else {
                // The same frame slice by slice: the unit goes in front of the first slice only.
                std::vector<size_t> starts;
                rtptest::NalUnits(frames[f], &starts);
                FrameConfig* cfg = Config(f, sei);
                for (size_t i = 0; i < starts.size(); ++i) {
                    // A piece runs up to the next unit's start, and the last one to the end of the
                    // frame.
                    const size_t end = i + 1 < starts.size() ? starts[i + 1] : frames[f].size();
                    // Every piece carries the same record, so it has to stay alive until the call
                    // flagged as the last.
                    sink.ProcessSlice(frames[f].data() + starts[i], end - starts[i], cfg, i + 1 == starts.size());
                }
            }
        }
    }
    const std::string path = folder.dir().file("OutputRight.h264");
    // With -count_frames ffprobe decodes the stream and counts what it read, so broken frames
    // cannot hide behind a header value.
    const auto probe = testsupport::run_process(
        {"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    ASSERT_EQ(probe.exit_code, 0) << probe.output;
    EXPECT_EQ(std::stoi(probe.output), kFrames);

    const std::string file = folder.dir().read("OutputRight.h264");
    const Bytes written(file.begin(), file.end());
    const auto units = rtptest::NalUnits(written);
    size_t seiUnits = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i][0] != 0x06) continue;
        // Type, payload type and one size byte come before the UUID, so it starts at offset 3 and
        // the metadata at 19. The source stream must bring no SEI units of its own, as they would
        // fail these checks.
        ASSERT_GE(units[i].size(), 2u + 1 + 16 + 40);
        EXPECT_EQ(0, std::memcmp(units[i].data() + 3, HLXFileSink::kSeiUuid, 16));
        // The count of units so far doubles as the expected frame number, so a lost, repeated or
        // swapped record shows up here.
        EXPECT_EQ(units[i][3 + 16], 0x40 + seiUnits) << "the frame's own metadata";
        ASSERT_LT(i + 1, units.size());
        EXPECT_NE(units[i + 1][0] & 0x1F, 6) << "one unit per frame";
        ++seiUnits;
    }
    EXPECT_EQ(seiUnits, static_cast<size_t>(kFrames));
}

TEST(FileSink, UnwritableFileIsLoggedAndFramesAreStillReleased) {
    rtptest::SettingsFolder folder;
    // The parent folders do not exist, so opening fails; the sink must still be constructed and
    // accept calls.
    HLXFileSink sink(0, folder.dir().file("missing/folder/out.h264"), true);
    EXPECT_FALSE(sink.IsOpen());
    const Bytes frame = {0, 0, 0, 1, 0x65, 0x88};
    // The address sanitizer build reports the record if it were not freed.
    EXPECT_EQ(sink.ProcessFrame(frame.data(), frame.size(), Config(0, Bytes(40, 1)), nullptr, 0), 0u);
    // The last-slice flag is set, so this single call is a complete frame and its record is due
    // for release.
    EXPECT_EQ(sink.ProcessSlice(frame.data(), frame.size(), Config(1, Bytes(40, 1)), true), 0u);
}

}  // namespace
