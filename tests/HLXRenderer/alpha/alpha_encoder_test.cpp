#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "alpha/HLXAlphaEncoder.h"
#include "alpha_planes.h"
#include "alpha_reference_decoder.h"
#include "plat/log_capture.h"
#include "process.h"
#include "rtp_test_support.h"

namespace {

using alpha_test::Content;
using alpha_test::MakePlane;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 160;

struct AlphaEncoderTest : ::testing::Test {
    AlphaEncoderTest() : port(testsupport::free_udp_port()), capture("127.0.0.2", port) {
        EXPECT_EQ(plat::gpu::create_device(nullptr, device.put()), plat::S_OK);
        device->GetImmediateContext(context.put());
    }

    std::unique_ptr<HLX::HLXAlphaEncoder> Make(uint32_t id = 2, uint32_t width = kWidth, uint32_t height = kHeight) {
        return std::make_unique<HLX::HLXAlphaEncoder>(id, "127.0.0.2", port, width, height, device.get(), false, false,
                                                      4);
    }

    plat::gpu::Ref<plat::gpu::Texture2D> AlphaTexture(const std::vector<uint8_t>& plane, bool sixteenBit = false,
                                                      uint32_t width = kWidth, uint32_t height = kHeight) {
        plat::gpu::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = sixteenBit ? plat::gpu::PixelFormat::R16_UNORM : plat::gpu::PixelFormat::R8_UNORM;
        desc.bind_flags = plat::gpu::kBindRenderTarget | plat::gpu::kBindShaderResource;
        std::vector<uint8_t> pixels;
        if (sixteenBit) {
            for (uint8_t a : plane) {
                pixels.push_back(static_cast<uint8_t>(a ^ 0x5A));  // low byte: noise the coder must ignore
                pixels.push_back(a);
            }
        } else {
            pixels = plane;
        }
        plat::gpu::Ref<plat::gpu::Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(desc, pixels.data(), width * (sixteenBit ? 2 : 1), texture.put()),
                  plat::S_OK);
        return texture;
    }

    static FrameConfig* Config(uint32_t frameNumber) {
        auto* cfg = new FrameConfig{};
        cfg->SEIData = new uint8_t[40]{};
        cfg->SEISize = 40;
        cfg->timestamp = 1000u * frameNumber;
        cfg->frameNumber = frameNumber;
        return cfg;
    }

    // The frames that reached the headset, rebuilt from their RTP packets (one per slice).
    std::vector<std::vector<uint8_t>> ReceiveFrames(size_t frames) {
        const auto nals = rtptest::Depacketise(ReceiveSlicePackets(frames), false);
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = 0; i + 9 <= nals.size(); i += 9) {
            std::vector<uint8_t> frame;
            for (size_t s = 0; s < 9; ++s) {
                if (s == 0) frame.push_back(0);
                frame.insert(frame.end(), {0, 0, 1});
                frame.insert(frame.end(), nals[i + s].unit.begin(), nals[i + s].unit.end());
            }
            out.push_back(std::move(frame));
        }
        return out;
    }

    // The RTP packets of that many frames' slices (each slice fits one packet).
    std::vector<rtptest::Bytes> ReceiveSlicePackets(size_t frames) {
        // Keep-alive datagrams (empty) may come between the slices while the coder is slow, so
        // count only slices; the 20 s bound is generous for a loaded machine.
        std::vector<rtptest::Bytes> packets;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (packets.size() < frames * 9 && std::chrono::steady_clock::now() < end) {
            for (auto& d : capture.Receive(frames * 9 - packets.size(), 1000))
                if (!d.empty()) packets.push_back(std::move(d));
        }
        return packets;
    }

    rtptest::SettingsFolder settings;
    uint16_t port;
    rtptest::UdpCapture capture;
    plat::gpu::Ref<plat::gpu::Device> device;
    plat::gpu::Ref<plat::gpu::DeviceContext> context;
};

TEST_F(AlphaEncoderTest, FramesReachTheHeadsetAndDecodeToTheirPlanes) {
    struct Case {
        const char* name;
        bool sixteenBit;
    };
    for (const Case& c : {Case{"8-bit alpha", false}, Case{"16-bit alpha", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> planes;
        {
            auto encoder = Make();
            std::vector<plat::gpu::Ref<plat::gpu::Texture2D>> textures;
            for (uint32_t f = 0; f < 6; ++f) {
                planes.push_back(
                    MakePlane(f % 3 == 2 ? Content::Noise : Content::UiLike, kWidth, kHeight, kWidth, f, f));
                textures.push_back(AlphaTexture(planes.back(), c.sixteenBit));
                encoder->StageTexture(context.get(), textures.back().get());
                encoder->EnqueueTexture(textures.back().get(), Config(f));
            }
            const auto frames = ReceiveFrames(planes.size());
            ASSERT_EQ(frames.size(), planes.size());
            alpha_test::ReferenceAlphaDecoder decoder(kWidth, kHeight);
            for (size_t f = 0; f < frames.size(); ++f) {
                std::string error;
                ASSERT_TRUE(decoder.Decode(frames[f].data(), frames[f].size(), &error)) << f << ": " << error;
                EXPECT_EQ(decoder.Slices()[0].nal, f % 4 == 0 ? 5 : 1);
                const auto decoded = decoder.Plane();
                int worst = 0;
                for (size_t i = 0; i < decoded.size(); ++i)
                    worst = std::max(worst, std::abs(int{decoded[i]} - int{planes[f][i]}));
                EXPECT_LE(worst, 2 + static_cast<int>(f % 4)) << "frame " << f;
            }
            // The worker counts a frame once its last slice has left, so the count may trail the
            // packets the headset already has; 10 s is generous for that last step.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (encoder->FrameNumber() < 6u && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(encoder->FrameNumber(), 6u);
        }
        capture.Drain(50);
    }
}

// At 640 rows nine slices of five block rows would leave the last one below the plane. Each
// slice's descriptor names its own units: the first starts at unit 0, every one before the
// plane's end, and each ends where the next begins.
TEST_F(AlphaEncoderTest, SliceDescriptorsNameUnitsInsideThePlane) {
    constexpr uint32_t kTall = 640, kBlockRows = kTall / 16, kBlocksPerRow = kWidth / 16;
    const uint32_t firstBlockRows[9] = {0, 5, 10, 15, 20, 24, 28, 32, 36};
    {
        auto encoder = Make(2, kWidth, kTall);
        const auto plane = MakePlane(Content::UiLike, kWidth, kTall, kWidth);
        auto texture = AlphaTexture(plane, false, kWidth, kTall);
        encoder->StageTexture(context.get(), texture.get());
        encoder->EnqueueTexture(texture.get(), Config(0));
        const auto packets = ReceiveSlicePackets(1);
        ASSERT_EQ(packets.size(), 9u);
        for (uint32_t s = 0; s < 9; ++s) {
            SCOPED_TRACE(s);
            const rtptest::RtpPacket packet = rtptest::ParseRtp(packets[s]);
            ASSERT_TRUE(packet.valid);
            const uint32_t firstMb = packet.SliceWord(1) >> 16, lastMb = packet.SliceWord(1) & 0xFFFF;
            EXPECT_EQ(firstMb, kBlocksPerRow * firstBlockRows[s]);
            EXPECT_LT(firstMb, kBlocksPerRow * kBlockRows);
            EXPECT_EQ(lastMb, s < 8 ? kBlocksPerRow * firstBlockRows[s + 1] - 1 : 0xFFFFu);
        }
    }
    capture.Drain(50);
}

TEST_F(AlphaEncoderTest, StagingTheSameTextureAgainLosesNoStagingTexture) {
    // Twice more than there are staging textures: a lost one would leave the render thread
    // waiting for ever in StageTexture (the test's time-out would catch it).
    auto encoder = Make();
    const auto plane = MakePlane(Content::UiLike, kWidth, kHeight, kWidth);
    auto texture = AlphaTexture(plane);
    for (int i = 0; i < 6; ++i) encoder->StageTexture(context.get(), texture.get());
    for (uint32_t f = 0; f < 6; ++f) {
        encoder->StageTexture(context.get(), texture.get());
        encoder->EnqueueTexture(texture.get(), Config(f));
    }
    EXPECT_EQ(ReceiveFrames(6).size(), 6u);
}

TEST_F(AlphaEncoderTest, FramesThatCannotBeCodedAreLoggedAndFreed) {
    plat::LogCapture logs;
    auto encoder = Make(3);
    const auto plane = MakePlane(Content::UiLike, kWidth, kHeight, kWidth);
    auto texture = AlphaTexture(plane);
    // Never staged: the record is freed here (ASan's leak check would see it otherwise).
    encoder->EnqueueTexture(texture.get(), Config(0));
    EXPECT_TRUE(logs.contains("HLX::HLXAlphaEncoder::EnqueueTexture3: texture"));
    EXPECT_TRUE(logs.contains("was not previously staged"));

    // Alpha textures of another size than the eye's (the staging textures take their size) are
    // not read past their end: each frame is dropped with a log line.
    const auto small = MakePlane(Content::Noise, 32, 32, 32);
    auto smallTexture = AlphaTexture(small, false, 32, 32);
    encoder->StageTexture(context.get(), smallTexture.get());
    encoder->EnqueueTexture(smallTexture.get(), Config(1));
    // Waits for the worker's verdict; the bound only guards against a worker that never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (encoder->FramesDropped() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(encoder->FramesDropped(), 1u);
    EXPECT_TRUE(logs.contains("is 32 x 32, not 64 x 160: frame dropped"));
    EXPECT_TRUE(capture.Drain(50).empty());
}

TEST_F(AlphaEncoderTest, CreatedAndDestroyedAtOnceStopsCleanly) {
    // The worker may not yet have marked itself running: it is joined all the same.
    for (int i = 0; i < 20; ++i) Make();
    SUCCEED();
}

TEST_F(AlphaEncoderTest, DestroyedWithWorkQueuedFreesIt) {
    auto encoder = Make();
    const auto plane = MakePlane(Content::Noise, kWidth, kHeight, kWidth);
    auto texture = AlphaTexture(plane);
    for (uint32_t f = 0; f < 3; ++f) {
        encoder->StageTexture(context.get(), texture.get());
        encoder->EnqueueTexture(texture.get(), Config(f));
    }
    encoder.reset();
    SUCCEED();
}

}  // namespace
