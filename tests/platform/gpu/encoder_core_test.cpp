// The libavcodec encoder core: normalised output checked NAL by NAL and by ffprobe.
#include <gtest/gtest.h>

#include "gpu_test_util.h"
#include "plat/gpu/encoder_core.h"
#include "temp_dir.h"

using namespace plat::gpu;
using gputest::inspect;

namespace {

// Both sizes are even and multiples of 64, so pictures fill whole macroblocks or coding tree
// blocks. The 256 rows make 16 macroblock rows, room enough for the four-slice test.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 256;

// A valid baseline that tests alter field by field, so a refusal or a change in output can be
// traced to what was altered. The software backend keeps the results independent of the machine's
// graphics hardware.
EncoderConfig small_config(VideoCodec codec) {
    EncoderConfig c;
    c.codec = codec;
    c.width = kWidth;
    c.height = kHeight;
    c.bitrate = 2'000'000;
    c.max_bitrate = 2'200'000;
    c.backend = EncoderBackend::Software;
    return c;
}

// units and tags run in parallel, one entry per packet in output order, while stream joins the
// same bytes for ffprobe. The bytes are copied, so they outlast the packet they came from.
struct Collected {
    std::vector<std::vector<uint8_t>> units;
    std::vector<int64_t> tags;
    std::vector<uint8_t> stream;
    void add(const EncodedPacket& p) {
        units.emplace_back(p.data, p.data + p.size);
        tags.push_back(p.pts);
        stream.insert(stream.end(), p.data, p.data + p.size);
    }
};

// Encodes `frames` pictures, forcing IDRs at the given indexes; drains at the end.
Collected encode(EncoderCore& core, Device& device, uint32_t frames, std::vector<uint32_t> idr_at = {},
                 uint32_t first = 0) {
    // One texture is repainted for each picture. send takes no picture, so convert has to run
    // before it on each pass to hand over the new pixels. idr_at holds absolute indexes: with
    // first = 4 and frames = 4, i runs from 4 to 7, and an IDR on the second picture is asked for
    // as 5, not 1.
    Collected out;
    auto picture = gputest::make_picture(device, core.config().width, core.config().height, 0);
    for (uint32_t i = first; i < first + frames; ++i) {
        gputest::paint(*picture, i);
        RgbImage src{picture->plane_data(0), picture->row_pitch(), core.config().width, core.config().height,
                     PixelFormat::R8G8B8A8_UNORM};
        // EXPECT rather than ASSERT, because the fatal macros return without a value and would not
        // compile in a function that returns Collected.
        EXPECT_TRUE(core.convert(src));
        const bool idr = std::find(idr_at.begin(), idr_at.end(), i) != idr_at.end();
        EXPECT_TRUE(core.send(1000 + i, idr)) << core.error();
        // The loop takes whatever packets are ready, be it none or several, before the next
        // picture; those still held come out in drain.
        EncodedPacket p;
        while (core.receive(&p)) out.add(p);
    }
    EXPECT_TRUE(core.drain([&](const EncodedPacket& p) { out.add(p); })) << core.error();
    return out;
}

class EncoderCoreTest : public ::testing::TestWithParam<VideoCodec> {
protected:
    Ref<Device> device_ = gputest::make_device();
    testsupport::TempDir dir_;
};

}  // namespace

TEST_P(EncoderCoreTest, OutputLooksLikeAHardwareEncoder) {
    const VideoCodec codec = GetParam();
    EncoderCore core;
    ASSERT_TRUE(core.open(small_config(codec))) << core.error();
    // Picture 0 is an IDR because it starts the stream and picture 6 because it is asked for; the
    // other ten must not be.
    const auto out = encode(core, *device_, 12, {6});
    ASSERT_EQ(out.units.size(), 12u);
    for (size_t i = 0; i < out.units.size(); ++i) {
        SCOPED_TRACE("unit " + std::to_string(i));
        const auto facts = inspect(codec, out.units[i].data(), out.units[i].size());
        EXPECT_EQ(out.tags[i], int64_t(1000 + i));
        EXPECT_EQ(facts.short_start_codes, 0u);
        EXPECT_EQ(facts.sei, 0u);
        EXPECT_EQ(facts.aud, 0u);
        EXPECT_EQ(facts.slices, 1u);
        const bool key = i == 0 || i == 6;
        EXPECT_EQ(facts.idr, key);
        // HEVC carries VPS, SPS and PPS, H.264 only SPS and PPS. Expecting zero elsewhere also
        // catches sets repeated on ordinary pictures.
        EXPECT_EQ(facts.parameter_sets, key ? (codec == VideoCodec::HEVC ? 3u : 2u) : 0u);
        if (key) {
            // Parameter sets lead the unit; a HEVC IDR is IDR_W_RADL or IDR_N_LP, never CRA.
            EXPECT_TRUE(is_parameter_set(codec, facts.types.front()));
            if (codec == VideoCodec::HEVC) {
                EXPECT_TRUE(facts.types.back() == 19 || facts.types.back() == 20);
            }
        }
    }
    // ffprobe parses the joined stream on its own, so this half does not rely on the NAL helpers
    // used above.
    const std::string path = dir_.file("out.bin");
    gputest::write_file(path, out.stream);
    std::string error;
    const auto frames = gputest::probe_frames(path, codec, &error);
    ASSERT_EQ(frames.size(), 12u) << error;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frames[i].width, int(kWidth));
        EXPECT_EQ(frames[i].height, int(kHeight));
        const bool key = i == 0 || i == 6;
        EXPECT_EQ(frames[i].key_frame, key ? 1 : 0);
        // Requiring P for the non-key pictures rules out B pictures, which would need reordering.
        EXPECT_EQ(frames[i].pict_type, key ? "I" : "P");
    }
}

TEST_P(EncoderCoreTest, AskedSlicesAreCountedInEveryUnit) {
    EncoderConfig config = small_config(GetParam());
    config.slices = 4;
    EncoderCore core;
    ASSERT_TRUE(core.open(config)) << core.error();
    const auto out = encode(core, *device_, 3);
    ASSERT_EQ(out.units.size(), 3u);
    for (const auto& unit : out.units) EXPECT_EQ(inspect(GetParam(), unit.data(), unit.size()).slices, 4u);
}

TEST_P(EncoderCoreTest, FramesFollowADrain) {
    const VideoCodec codec = GetParam();
    EncoderCore core;
    ASSERT_TRUE(core.open(small_config(codec))) << core.error();
    auto first = encode(core, *device_, 4);
    // The first encode ended with a drain, so this one sends to a core that has already been
    // flushed. Starting at 4 continues the tags at 1004.
    auto second = encode(core, *device_, 4, {}, 4);
    ASSERT_EQ(first.units.size(), 4u);
    ASSERT_EQ(second.units.size(), 4u);
    EXPECT_EQ(second.tags.front(), 1004);
    // The reopened encoder starts with an IDR and its parameter sets.
    const auto facts = inspect(codec, second.units[0].data(), second.units[0].size());
    EXPECT_TRUE(facts.idr);
    EXPECT_GT(facts.parameter_sets, 0u);
    first.stream.insert(first.stream.end(), second.stream.begin(), second.stream.end());
    const std::string path = dir_.file("joined.bin");
    gputest::write_file(path, first.stream);
    std::string error;
    EXPECT_EQ(gputest::probe_frames(path, codec, &error).size(), 8u) << error;
}

TEST_P(EncoderCoreTest, DelimiterOnRequestLeadsTheUnit) {
    EncoderConfig config = small_config(GetParam());
    config.emit_aud = true;
    EncoderCore core;
    ASSERT_TRUE(core.open(config)) << core.error();
    const auto out = encode(core, *device_, 2);
    ASSERT_EQ(out.units.size(), 2u);
    const auto& aud = access_unit_delimiter(GetParam());
    for (const auto& unit : out.units) {
        // std::equal reads aud.size() bytes from the unit, so a shorter unit has to end the test
        // first.
        ASSERT_GE(unit.size(), aud.size());
        EXPECT_TRUE(std::equal(aud.begin(), aud.end(), unit.begin()));
        EXPECT_EQ(inspect(GetParam(), unit.data(), unit.size()).aud, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncoderCoreTest, ::testing::Values(VideoCodec::H264, VideoCodec::HEVC),
                         [](const auto& info) { return info.param == VideoCodec::H264 ? "H264" : "HEVC"; });

TEST(EncoderCoreRateControl, SettingsReachTheEncoder) {
    // Each pair must differ in packet size in the expected direction; a setting
    // that never reaches the encoder gives two equal streams.
    struct Case {
        const char* name;
        RateControl mode;
        // Read as QP for ConstQP and as bit rate otherwise. A higher QP quantises more coarsely,
        // so there the high value must give the smaller stream.
        uint32_t low_qp_or_rate, high_qp_or_rate;
        bool bigger_with_high;
    };
    const Case cases[] = {
        {"constant qp", RateControl::ConstQP, 10, 45, false},
        {"cbr", RateControl::CBR, 200'000, 8'000'000, true},
        {"vbr", RateControl::VBR, 200'000, 8'000'000, true},
    };
    auto device = gputest::make_device();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t sizes[2] = {};
        for (int k = 0; k < 2; ++k) {
            EncoderConfig config = small_config(VideoCodec::H264);
            config.rate_control = c.mode;
            const uint32_t value = k == 0 ? c.low_qp_or_rate : c.high_qp_or_rate;
            // max_bitrate moves with bitrate, since the baseline's 2'200'000 would otherwise sit
            // below the 8'000'000 target.
            if (c.mode == RateControl::ConstQP)
                config.qp = value;
            else
                config.bitrate = config.max_bitrate = value;
            EncoderCore core;
            ASSERT_TRUE(core.open(config)) << core.error();
            // The loop binds to a member of the temporary Collected, which keeps the whole object
            // alive until the loop ends.
            for (const auto& unit : encode(core, *device, 6).units) sizes[k] += unit.size();
        }
        if (c.bigger_with_high)
            EXPECT_LT(sizes[0], sizes[1]);
        else
            EXPECT_GT(sizes[0], sizes[1]);
    }
}

TEST(EncoderCoreConfig, BadConfigurationsAreRefused) {
    struct Case {
        const char* name;
        void (*change)(EncoderConfig&);
    };
    const Case cases[] = {
        {"odd width", [](EncoderConfig& c) { c.width = 321; }},
        {"zero height", [](EncoderConfig& c) { c.height = 0; }},
        {"zero frame rate", [](EncoderConfig& c) { c.fps_num = 0; }},
        {"no slices", [](EncoderConfig& c) { c.slices = 0; }},
        {"qp above 51", [](EncoderConfig& c) { c.rate_control = RateControl::ConstQP, c.qp = 52; }},
        {"zero bit rate", [](EncoderConfig& c) { c.bitrate = 0; }},
        {"hardware only", [](EncoderConfig& c) { c.backend = EncoderBackend::Hardware; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderConfig config = small_config(VideoCodec::H264);
        c.change(config);
        // With a hardware encoder present, open could rightly succeed, so this case is skipped
        // there.
        if (config.backend == EncoderBackend::Hardware && hardware_encoder_likely_present()) continue;
        EncoderCore core;
        EXPECT_FALSE(core.open(config));
        EXPECT_FALSE(core.error().empty());
        // A core whose open failed must also refuse pictures.
        EXPECT_FALSE(core.send(0, false));
    }
}
