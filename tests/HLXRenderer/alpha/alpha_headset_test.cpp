// The headset simulator's side of the alpha streams: its checked reader of the slice headers
// over frames of the plug-in's own coder and over broken ones, and its receiver counting the
// frames two real alpha encoders send.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "alpha/AlphaCoder.h"
#include "alpha/HLXAlphaEncoder.h"
#include "alpha_planes.h"
#include "hlx_alpha.h"
#include "hlx_alpha_receiver.h"
#include "process.h"
#include "rtp_test_support.h"

namespace {

using alpha_test::Content;
using alpha_test::MakePlane;

constexpr uint32_t kSize = 64;

// Frames of the coder with their slice offsets (the start codes).
struct CodedFrames {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::array<uint32_t, 9>> offsets;
};

CodedFrames Code(const std::vector<std::vector<uint8_t>>& planes, int32_t gop) {
    HLX::alpha::AlphaCoder coder(kSize, kSize, gop);
    CodedFrames out;
    const uint8_t* reference = nullptr;
    for (const auto& plane : planes) {
        std::vector<uint8_t> buffer(HLX::alpha::AlphaCoder::WorstCaseBytes(kSize, kSize));
        std::array<uint32_t, 9> offsets{};
        const auto coded = coder.Code(plane.data(), kSize, reference, buffer.data(), buffer.size(), offsets.data());
        EXPECT_TRUE(coded.ok);
        buffer.resize(coded.bytes);
        out.frames.push_back(buffer);
        out.offsets.push_back(offsets);
        reference = plane.data();
    }
    return out;
}

TEST(AlphaHeadsetReader, ReadsTheCodersFramesSliceBySlice) {
    // Every value strictly between 0 and 255, so that the same plane again counts as unchanged.
    std::vector<uint8_t> ramp(kSize * kSize);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(1 + (i * 3 + i / kSize) % 253);
    const auto opaque = MakePlane(Content::Opaque, kSize, kSize, kSize);
    // Key frame (block by block), the same again (unchanged), then opaque (uniform).
    const auto coded = Code({ramp, ramp, opaque}, 4);
    HLX::alpha::AlphaCoder layout(kSize, kSize, 4);
    struct Case {
        size_t frame;
        bool key;
        headset::AlphaSliceMode mode;  // of every slice after the first block row
    };
    for (const Case& c :
         {Case{0, true, headset::AlphaSliceMode::Blocks}, Case{1, false, headset::AlphaSliceMode::Unchanged},
          Case{2, false, headset::AlphaSliceMode::Uniform}}) {
        SCOPED_TRACE(c.frame);
        const auto& bytes = coded.frames[c.frame];
        const auto frame = headset::ParseAlphaFrame(bytes.data(), bytes.size());
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->key, c.key);
        size_t payload = 0;
        for (uint32_t s = 0; s < 9; ++s) {
            EXPECT_EQ(frame->slices[s].nalType, c.key ? 5 : 1);
            EXPECT_EQ(frame->slices[s].firstUnit, layout.FirstUnit(s)) << s;
            payload += frame->slices[s].payloadBytes;
        }
        // Header bytes: start codes (4 + 8 x 3) and 8 header bytes per slice.
        EXPECT_EQ(payload + 4 + 8 * 3 + 9 * 8, bytes.size());
        if (!c.key) {
            EXPECT_EQ(frame->slices[0].mode, c.mode);
        }
    }
}

TEST(AlphaHeadsetReader, RefusesBrokenFrames) {
    const auto ui = MakePlane(Content::UiLike, kSize, kSize, kSize);
    const auto coded = Code({ui, ui}, 4);
    const auto& key = coded.frames[0];
    const auto& offsets = coded.offsets[0];
    // The header of slice s (its NAL byte) lies after its start code.
    auto header = [&](uint32_t s) { return offsets[s] + (s == 0 ? 4u : 3u); };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"cut short", [](auto& f) { f.pop_back(); }},
        {"a byte too many", [](auto& f) { f.push_back(0); }},
        {"only eight slices", [&](auto& f) { f.resize(offsets[8]); }},
        {"no start code", [](auto& f) { f[2] = 0x02; }},
        {"NAL type 2", [&](auto& f) { f[header(0)] = 2; }},
        {"key and other slices mixed", [&](auto& f) { f[header(4)] = 1; }},
        {"first-unit code with bits after it", [&](auto& f) { f[header(0) + 4] = 0x01; }},
        {"first-unit field all zero", [&](auto& f) { std::memset(&f[header(3) + 1], 0, 4); }},
        {"slice 0 not at block 0", [&](auto& f) { f[header(0) + 1] = 0x40; }},
        {"first units not growing", [&](auto& f) { std::memcpy(&f[header(5) + 1], &f[header(4) + 1], 4); }},
        {"payload longer than the frame", [&](auto& f) { std::memset(&f[header(8) + 5], 0xFF, 3); }},
        {"empty payload", [&](auto& f) { std::memset(&f[header(8) + 5], 0, 3); }},
        {"payload without its marker", [&](auto& f) { f[header(2) + 8] &= 0x1F; }},
        {"unchanged in a key frame", [&](auto& f) { f[header(2) + 8] |= 0x18; }},
    };
    ASSERT_TRUE(headset::ParseAlphaFrame(key.data(), key.size()).has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto broken = key;
        c.damage(broken);
        EXPECT_FALSE(headset::ParseAlphaFrame(broken.data(), broken.size()).has_value());
    }
    EXPECT_FALSE(headset::ParseAlphaFrame(nullptr, 0).has_value());
    EXPECT_FALSE(headset::ParseAlphaFrame(key.data(), 0).has_value());
}

TEST(AlphaHeadsetReader, LeftAlignedUeCodes) {
    struct Case {
        uint32_t field;
        std::optional<uint32_t> value;
    };
    for (const Case& c :
         {Case{0x80000000u, 0u}, Case{0x40000000u, 1u}, Case{0x60000000u, 2u},
          // 900 + 1 = 1110000101b: nine zeros, then those ten bits
          Case{0x0070A000u, 900u}, Case{0x00010000u, 32767u}, Case{0x00000000u, std::nullopt},
          Case{0x00008000u, std::nullopt}, Case{0x40000001u, std::nullopt}, Case{0xC0000000u, std::nullopt}}) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(headset::ParseLeftAlignedUe(c.field), c.value);
    }
}

TEST(AlphaHeadsetReceiver, CountsEachEyesFramesFromTwoEncoders) {
    rtptest::SettingsFolder settings;
    const uint16_t ports[2] = {testsupport::free_udp_port(), testsupport::free_udp_port()};
    ASSERT_NE(ports[0], ports[1]);
    headset::HlxAlphaReceiver receiver;
    std::string error;
    ASSERT_TRUE(receiver.Start("127.0.0.2", ports[0], ports[1], &error)) << error;
    plat::gpu::Ref<plat::gpu::Device> device;
    ASSERT_EQ(plat::gpu::create_device(nullptr, device.put()), plat::S_OK);
    plat::gpu::Ref<plat::gpu::DeviceContext> context;
    device->GetImmediateContext(context.put());

    // At the default eye size, with noise frames whose slices go out in fragments.
    constexpr uint32_t kEye = 1440;
    constexpr uint32_t kFrames = 5;
    std::vector<plat::gpu::Ref<plat::gpu::Texture2D>> textures;
    {
        HLX::HLXAlphaEncoder left(2, "127.0.0.2", ports[0], kEye, kEye, device.get(), false, false, 4);
        HLX::HLXAlphaEncoder right(3, "127.0.0.2", ports[1], kEye, kEye, device.get(), false, false, 4);
        for (uint32_t f = 0; f < kFrames; ++f) {
            for (HLX::HLXAlphaEncoder* encoder : {&left, &right}) {
                const auto plane = MakePlane(f % 2 ? Content::Noise : Content::UiLike, kEye, kEye, kEye, f, f);
                plat::gpu::TextureDesc desc;
                desc.width = desc.height = kEye;
                desc.format = plat::gpu::PixelFormat::R8_UNORM;
                plat::gpu::Ref<plat::gpu::Texture2D> texture;
                ASSERT_EQ(device->CreateTexture2D(desc, plane.data(), kEye, texture.put()), plat::S_OK);
                encoder->StageTexture(context.get(), texture.get());
                // As the plug-in hands it over: with the frame's metadata.
                auto* cfg = new FrameConfig{};
                cfg->SEIData = new uint8_t[40]{};
                cfg->SEISize = 40;
                cfg->timestamp = 1000u * (f + 1);
                cfg->frameNumber = f;
                encoder->EnqueueTexture(texture.get(), cfg);
                textures.push_back(texture);
            }
        }
        // Coding a noise frame at this size takes tens of milliseconds (more under a sanitizer);
        // 60 s guards against frames that never come.
        ASSERT_TRUE(receiver.WaitForFrames(kFrames, 60000))
            << headset::FormatHlxAlphaReport("left", receiver.Snapshot(0))
            << headset::FormatHlxAlphaReport("right", receiver.Snapshot(1));
    }
    // A datagram that is not one of the plug-in's packets is counted, not read.
    const uint8_t junk[] = {0x80, 0x60, 0, 1};
    receiver.HandleDatagram(0, junk, sizeof junk);
    receiver.Stop();
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye);
        const auto figures = receiver.Snapshot(eye);
        EXPECT_EQ(figures.frames, kFrames);
        EXPECT_EQ(figures.keyFrames, 2u) << "frames 0 and 4 of a GOP of 4";
        EXPECT_EQ(figures.malformedFrames, 0u);
        EXPECT_EQ(figures.lostPackets, 0u);
        EXPECT_EQ(figures.malformedPackets, eye == 0 ? 1u : 0u);
        EXPECT_NE(headset::FormatHlxAlphaReport("left", figures).find("5 frames (2 key)"), std::string::npos);
    }
}

}  // namespace
