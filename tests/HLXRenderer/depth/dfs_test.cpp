/*
 * Feeds the stereo depth estimator pairs of eye images with a known shift and checks the distance
 * it derives. Process compares the two images on the device, and ReadBeforeLeftEye fetches the
 * result and adds a sample to the running mean, so the two are called in that order for every
 * frame. The images are cut from one random pattern, which makes the correct shift unmistakable
 * and the expected distance computable by hand.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "depth/DFS.h"
#include "depth_test_support.h"
#include "plat/log_capture.h"

namespace {

constexpr uint32_t kEye = 320;  // quarter-size images of 80 x 80

struct DFSTest : DepthFixtureBase {
    DFSTest() {
        // The base constructor has already run with an eye size of 64; these lines replace it
        // before a test creates the estimator.
        settings.eyeWidth = kEye;
        settings.eyeHeight = kEye;
        // Random grey in 4 x 4 blocks, so the quarter-size images keep every detail.
        std::mt19937 random(7);
        // Rows of 80 + 64 = 144 blocks, 80 rows high. The 64 spare columns let Eye shift the
        // pattern without running off the end of a row. The fixed seed gives the same pattern in
        // each run.
        blocks.resize((kEye / 4 + 64) * (kEye / 4));
        for (auto& b : blocks) b = static_cast<uint8_t>(random());
    }

    std::unique_ptr<HLX::DFS> Make() {
        auto dfs = std::make_unique<HLX::DFS>(&settings, device.get(), context.get());
        EXPECT_EQ(dfs->Init(), plat::S_OK);
        return dfs;
    }

    // An eye image of the pattern moved left by `shift` quarter-size pixels.
    plat::gpu::Ref<plat::gpu::Texture2D> Eye(uint32_t shift, plat::gpu::PixelFormat format, uint32_t size = kEye) {
        // Must equal the row length used in the constructor, or the rows would be sheared.
        const uint32_t stride = kEye / 4 + 64;
        std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                // Rows wrap after 80 blocks but columns do not, so x / 4 + shift has to stay below
                // 144. At the full size with a shift of 4 the largest column is 79 + 4 = 83.
                const uint8_t grey = blocks[(y / 4 % (kEye / 4)) * stride + x / 4 + shift];
                uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
                // Equal colour bytes make the picture the same in RGBA and BGRA order, so the
                // format cases can share one expected value.
                p[0] = p[1] = p[2] = grey;
                p[3] = 255;
            }
        return MakeTexture(format, size, size, pixels.data(), size * 4);
    }

    std::vector<uint8_t> blocks;
};

// At fov 60 the tangent of the half angle is 0.577 instead of 1, so the same shift means a
// distance of 0.64 / 0.577 = 1.109.
TEST_F(DFSTest, AShiftOfFourQuarterPixelsGivesTheExpectedDistance) {
    struct Case {
        plat::gpu::PixelFormat format;
        float fov;
        float expected;
    };
    // ipd x (eyeWidth / 4) / (2 tan(fov / 2) x 4) = 0.064 x 80 / 8 at fov 90.
    const Case cases[] = {{plat::gpu::PixelFormat::R8G8B8A8_UNORM, 90.0f, 0.64f},
                          {plat::gpu::PixelFormat::B8G8R8A8_UNORM, 90.0f, 0.64f},
                          {plat::gpu::PixelFormat::R8G8B8A8_UNORM, 60.0f, 0.64f / 0.57735027f}};
    for (const Case& c : cases) {
        settings.fov = c.fov;
        auto dfs = Make();
        auto left = Eye(0, c.format);
        auto right = Eye(4, c.format);
        dfs->Process(left.get(), right.get());
        dfs->ReadBeforeLeftEye();
        EXPECT_TRUE(dfs->LastReadOk());
        EXPECT_NEAR(dfs->DepthLeft(), c.expected, 1e-4f) << c.fov;
        EXPECT_EQ(dfs->DepthRight(), dfs->DepthLeft());
    }
}

// At a small eye the patches near the left edge cannot be searched over every shift; counted,
// they pulled the estimate towards smaller shifts (0.595 instead of 0.512 at 256).
TEST_F(DFSTest, AtASmallEyeEdgePatchesDoNotBiasTheEstimate) {
    for (const uint32_t eye : {256u, 192u}) {
        SCOPED_TRACE(eye);
        // Set before Make, so that Init already sees the smaller eye.
        settings.eyeWidth = settings.eyeHeight = static_cast<int32_t>(eye);
        settings.fov = 90.0f;
        auto dfs = Make();
        auto left = Eye(0, plat::gpu::PixelFormat::R8G8B8A8_UNORM, eye);
        auto right = Eye(4, plat::gpu::PixelFormat::R8G8B8A8_UNORM, eye);
        dfs->Process(left.get(), right.get());
        dfs->ReadBeforeLeftEye();
        EXPECT_TRUE(dfs->LastReadOk());
        // ipd x (eyeWidth / 4) / (2 tan(fov / 2) x 4).
        EXPECT_NEAR(dfs->DepthLeft(), 0.064f * static_cast<float>(eye / 4) / 8.0f, 1e-4f);
    }
}

TEST_F(DFSTest, TheDepthIsTheMeanOfTheLastFiveSamples) {
    auto dfs = Make();
    auto left = Eye(0, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    auto shift4 = Eye(4, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    auto shift2 = Eye(2, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    // Samples: 0.64 for a shift of 4, 1.28 for a shift of 2.
    struct Step {
        plat::gpu::Texture2D* right;
        float expected;
    };
    // The first sample, 1.28, weighs less with each step: 1.28, 0.96, 0.853, 0.8, 0.768. The sixth
    // sample pushes it out of the window of five, leaving 0.64 alone.
    const Step steps[] = {{shift2.get(), 1.28f},
                          {shift4.get(), 0.96f},
                          {shift4.get(), (1.28f + 0.64f * 2) / 3},
                          {shift4.get(), (1.28f + 0.64f * 3) / 4},
                          {shift4.get(), (1.28f + 0.64f * 4) / 5},
                          {shift4.get(), 0.64f}};
    for (const Step& step : steps) {
        dfs->Process(left.get(), step.right);
        dfs->ReadBeforeLeftEye();
        EXPECT_NEAR(dfs->DepthLeft(), step.expected, 1e-4f) << dfs->SampleCount();
    }
    // Counts all samples taken so far, so it goes on past the window size of five.
    EXPECT_EQ(dfs->SampleCount(), 6u);
}

// Identical images have no disparity and would put the scene at infinity. The read still succeeds,
// but no sample is added, and the depth stays at the fallback of 1.5.
TEST_F(DFSTest, NoShiftKeepsTheDepthFinite) {
    auto dfs = Make();
    auto left = Eye(0, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    auto same = Eye(0, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    dfs->Process(left.get(), same.get());
    dfs->ReadBeforeLeftEye();
    EXPECT_TRUE(dfs->LastReadOk());
    EXPECT_EQ(dfs->SampleCount(), 0u);
    EXPECT_FLOAT_EQ(dfs->DepthLeft(), 1.5f);

    // A second round with an earlier sample in place: the unshifted frame must neither replace
    // 0.64 nor pull the mean towards 1.5.
    auto shifted = Eye(4, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    dfs->Process(left.get(), shifted.get());
    dfs->ReadBeforeLeftEye();
    dfs->Process(left.get(), same.get());
    dfs->ReadBeforeLeftEye();
    EXPECT_NEAR(dfs->DepthLeft(), 0.64f, 1e-4f);  // the earlier estimate stands
}

// While a result is unread, Process does nothing and the depth stays at 1.5. The second read
// succeeds and frees the slot, so the third Process call dispatches again.
TEST_F(DFSTest, WithReadbackLatencyTheValueComesAFrameLaterAndDispatchesWait) {
    plat::LogCapture logs;
    auto dfs = Make();
    dfs->SetReadbackLatency(2);
    auto left = Eye(0, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    auto right = Eye(4, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    dfs->Process(left.get(), right.get());
    dfs->ReadBeforeLeftEye();
    EXPECT_FALSE(dfs->LastReadOk());
    EXPECT_TRUE(logs.contains("DFS Failed to map buffer (0x887a000a)!"));
    EXPECT_FLOAT_EQ(dfs->DepthLeft(), 1.5f);

    dfs->Process(left.get(), right.get());
    EXPECT_EQ(dfs->Dispatches(), 1u);

    dfs->ReadBeforeLeftEye();
    EXPECT_TRUE(dfs->LastReadOk());
    EXPECT_NEAR(dfs->DepthLeft(), 0.64f, 1e-4f);
    dfs->Process(left.get(), right.get());
    EXPECT_EQ(dfs->Dispatches(), 2u);
}

TEST_F(DFSTest, ARightEyeSmallerThanTheLeftIsNotReadPastItsEnd) {
    auto dfs = Make();
    auto left = Eye(0, plat::gpu::PixelFormat::R8G8B8A8_UNORM);
    // 64 pixels against 320, so the quarter-size images are 16 and 80 wide. No depth is asserted,
    // as the two pictures overlap only in part; the test asks just that the frame completes and
    // can be read.
    auto small = Eye(4, plat::gpu::PixelFormat::R8G8B8A8_UNORM, 64);
    dfs->Process(left.get(), small.get());
    dfs->ReadBeforeLeftEye();
    EXPECT_TRUE(dfs->LastReadOk());
}

}  // namespace
