/*
 * Runs the depth analyzer on a CPU device and checks the distance it reports for each eye.
 * SetDepthTexture dispatches a histogram of the depth buffer into a slot of a ring, and
 * ReadBeforeLeftEye later maps that slot and turns the histogram into a distance. A slot stays
 * filled until its read succeeds, and the latency test shows that no new dispatch starts
 * meanwhile. The fixture's settings are handed over by pointer, so the tests adjust them before
 * calling Make.
 */
#include <gtest/gtest.h>

#include "depth/DepthAnalyzer.h"
#include "depth_test_support.h"
#include "plat/log_capture.h"

namespace {

struct DepthAnalyzerTest : DepthFixtureBase {
    std::unique_ptr<HLX::DepthAnalyzer> Make() {
        // The analyzer gets pointers to the fixture's settings, device and context, so it must not
        // outlive the fixture.
        auto analyzer = std::make_unique<HLX::DepthAnalyzer>(&settings, &privateSettings, device.get(), context.get());
        EXPECT_EQ(analyzer->Init(), plat::S_OK);
        return analyzer;
    }
};

// In mode 2 the result is near / (scaleZ x mean), where mean is one minus the average bin centre;
// in mode 1 it is far / scaleZ. A depth of 0.5 is stored as 32768 of 65535 and falls into bin 128,
// centre 128.5 / 256. The mean is then 0.498, and the distance 0.1 / 0.498 = 0.2008, or half that
// at scale 2.
TEST_F(DepthAnalyzerTest, DepthFollowsTheHistogramInMode2AndTheFarPlaneOtherwise) {
    struct Case {
        const char* name;
        int32_t atwMode;
        float depthValue;
        float near, far, scaleZ;
        float expected;
    };
    const Case cases[] = {
        {"all at 0.5", 2, 0.5f, 0.1f, 300.0f, 1.0f, 0.1f / (1.0f - 128.5f / 256.0f)},
        {"all at 0.5, scaled", 2, 0.5f, 0.1f, 300.0f, 2.0f, 0.1f / (2.0f * (1.0f - 128.5f / 256.0f))},
        {"all nearest", 2, 0.0f, 0.1f, 300.0f, 1.0f, 0.1f / (1.0f - 0.5f / 256.0f)},
        {"mode 1", 1, 0.5f, 0.1f, 300.0f, 1.0f, 300.0f},
        {"mode 1, scaled", 1, 0.5f, 0.1f, 300.0f, 4.0f, 75.0f},
    };
    for (const Case& c : cases) {
        privateSettings.atwMode = c.atwMode;
        settings.nearClipPlane = c.near;
        settings.farClipPlane = c.far;
        settings.positionScaleZ = c.scaleZ;
        auto analyzer = Make();
        auto depth = UniformDepth(c.depthValue, 64, 64);
        EXPECT_EQ(analyzer->SetDepthTexture(true, depth.get()), plat::S_OK);
        analyzer->ReadBeforeLeftEye();
        EXPECT_TRUE(analyzer->LastReadOk()) << c.name;
        EXPECT_NEAR(analyzer->DepthLeft(), c.expected, 1e-4f) << c.name;
        EXPECT_EQ(analyzer->DepthLeft(), analyzer->DepthRight()) << c.name;
        // The read released the slot, in mode 1 as well, where the histogram does not decide the
        // value.
        EXPECT_FALSE(analyzer->Ring().HasFilled()) << c.name;
    }
}

TEST_F(DepthAnalyzerTest, StartsAtTheFarPlaneBeforeAnyResult) {
    settings.positionScaleZ = 2.0f;
    auto analyzer = Make();
    // 300 / 2: the far plane is divided by the scale before any frame has been seen.
    EXPECT_FLOAT_EQ(analyzer->DepthLeft(), 150.0f);
    analyzer->ReadBeforeLeftEye();  // nothing dispatched: nothing read
    EXPECT_TRUE(analyzer->LastReadOk());
    EXPECT_FLOAT_EQ(analyzer->DepthRight(), 150.0f);
}

// Each row after the first breaks one condition. A skipped dispatch is no error: SetDepthTexture
// still returns S_OK and the ring stays empty.
TEST_F(DepthAnalyzerTest, DispatchesOnlyForTheLeftEyeWithATextureAndAnAtwMode) {
    struct Case {
        const char* name;
        bool left;
        bool texture;
        int32_t atwMode;
        uint32_t dispatches;
    };
    const Case cases[] = {{"left", true, true, 2, 1},
                          {"right", false, true, 2, 0},
                          {"no texture", true, false, 2, 0},
                          {"atw off", true, true, 0, 0}};
    for (const Case& c : cases) {
        privateSettings.atwMode = c.atwMode;
        auto analyzer = Make();
        auto depth = UniformDepth(0.5f, 64, 64);
        EXPECT_EQ(analyzer->SetDepthTexture(c.left, c.texture ? depth.get() : nullptr), plat::S_OK);
        EXPECT_EQ(analyzer->Dispatches(), c.dispatches) << c.name;
        EXPECT_EQ(analyzer->Ring().HasFilled(), c.dispatches == 1) << c.name;
    }
}

TEST_F(DepthAnalyzerTest, WithReadbackLatencyTheValueComesAFrameLaterAndDispatchesWait) {
    // atwMode is not set here; the near distance expected below shows that its default takes the
    // histogram path.
    auto analyzer = Make();
    // The dispatch's own early map is one attempt, the first read-back the second.
    analyzer->SetReadbackLatency(2);
    auto nearDepth = UniformDepth(0.0f, 64, 64);
    ASSERT_EQ(analyzer->SetDepthTexture(true, nearDepth.get()), plat::S_OK);

    analyzer->ReadBeforeLeftEye();
    EXPECT_FALSE(analyzer->LastReadOk());
    // A read that is not ready keeps the previous value, here the starting far plane, and leaves
    // the slot filled for another try.
    EXPECT_FLOAT_EQ(analyzer->DepthLeft(), 300.0f);
    EXPECT_TRUE(analyzer->Ring().HasFilled());

    // The next frame's dispatch is skipped while the result is unread.
    ASSERT_EQ(analyzer->SetDepthTexture(true, nearDepth.get()), plat::S_OK);
    // Dispatching now would start a second result before the first was read; the call succeeds but
    // the count stays at 1.
    EXPECT_EQ(analyzer->Dispatches(), 1u);

    analyzer->ReadBeforeLeftEye();
    EXPECT_TRUE(analyzer->LastReadOk());
    EXPECT_NEAR(analyzer->DepthLeft(), 0.1f / (1.0f - 0.5f / 256.0f), 1e-5f);
    EXPECT_FALSE(analyzer->Ring().HasFilled());

    // Free again: the next frame dispatches into the other slot.
    ASSERT_EQ(analyzer->SetDepthTexture(true, nearDepth.get()), plat::S_OK);
    EXPECT_EQ(analyzer->Dispatches(), 2u);
    // The front is the oldest filled slot, so 1 means the second dispatch used the slot after the
    // first one.
    EXPECT_EQ(analyzer->Ring().FrontIfAny(), 1);
}

// A failing map must not lose the result: the same slot stays in front, and once the failure is
// lifted the next read takes it.
TEST_F(DepthAnalyzerTest, AFailedMapIsLoggedAndTheSlotStaysQueued) {
    plat::LogCapture logs;
    auto analyzer = Make();
    auto depth = UniformDepth(0.5f, 64, 64);
    ASSERT_EQ(analyzer->SetDepthTexture(true, depth.get()), plat::S_OK);
    const int slot = analyzer->Ring().FrontIfAny();
    analyzer->Ring().Buffer(slot).FailMapsWith(static_cast<plat::HRESULT>(0x887A0005u));
    analyzer->ReadBeforeLeftEye();
    EXPECT_FALSE(analyzer->LastReadOk());
    EXPECT_TRUE(logs.contains("Failed to map buffer (0x887a0005)!"));
    EXPECT_EQ(analyzer->Ring().FrontIfAny(), slot);

    analyzer->Ring().Buffer(slot).FailMapsWith(0);
    analyzer->ReadBeforeLeftEye();
    EXPECT_TRUE(analyzer->LastReadOk());
    // -1 stands for an empty ring, so it must not be used as an index for Buffer.
    EXPECT_EQ(analyzer->Ring().FrontIfAny(), -1);
}

TEST_F(DepthAnalyzerTest, AnUnreadableDepthFormatIsLoggedAndNotDispatched) {
    plat::LogCapture logs;
    auto analyzer = Make();
    std::vector<uint8_t> rgba(64 * 64 * 4, 0x80);
    auto colour = MakeTexture(plat::gpu::PixelFormat::R8G8B8A8_UNORM, 64, 64, rgba.data(), 64 * 4);
    // The unreadable format is reported through the log only; the return value is still S_OK.
    EXPECT_EQ(analyzer->SetDepthTexture(true, colour.get()), plat::S_OK);
    EXPECT_TRUE(logs.contains("CreateDepthTextureSRV: Invalid Z-Buffer format!"));
    EXPECT_EQ(analyzer->Dispatches(), 0u);

    // A readable texture afterwards replaces the missing view.
    auto depth = UniformDepth(0.5f, 64, 64);
    EXPECT_EQ(analyzer->SetDepthTexture(true, depth.get()), plat::S_OK);
    EXPECT_EQ(analyzer->Dispatches(), 1u);
}

TEST_F(DepthAnalyzerTest, DepthBuffersOfAnotherSizeAreCountedWithinTheirPixels) {
    // Eye size 1450 rounds up to 46 tiles (1472 pixels); the buffers here are smaller and larger
    // than the tiles. Reading outside a buffer is what ASan would catch.
    settings.eyeWidth = 1450;
    settings.eyeHeight = 1450;
    struct Case {
        uint32_t width, height;
    };
    const Case cases[] = {{1450, 1450}, {100, 2000}, {2000, 40}};
    for (const Case& c : cases) {
        auto analyzer = Make();
        auto depth = UniformDepth(0.5f, c.width, c.height);
        ASSERT_EQ(analyzer->SetDepthTexture(true, depth.get()), plat::S_OK);
        const uint32_t* bins = nullptr;
        // Maps the slot directly instead of calling ReadBeforeLeftEye, which would release it and
        // show only the distance, not the counts.
        auto& buffer = analyzer->Ring().Buffer(analyzer->Ring().FrontIfAny());
        ASSERT_EQ(buffer.MapNoWait(&bins), plat::S_OK);
        // Each side counts the smaller of buffer and tiles: 100 x 2000 gives 100 x 1472 = 147200,
        // and 2000 x 40 gives 1472 x 40 = 58880. A higher count would mean pixels were invented
        // outside the buffer.
        EXPECT_EQ(bins[128], std::min(c.width, 1472u) * std::min(c.height, 1472u)) << c.width << "x" << c.height;
        buffer.Unmap();
    }
}

}  // namespace
