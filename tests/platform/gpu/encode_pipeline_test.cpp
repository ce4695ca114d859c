// The encoder ring's hand-back of staged pictures: a converted picture trades places with one the
// encoder is done with, and that is the one it took last (the one the cache still holds), not
// the ring's oldest, so staged conversions write where the core's own conversion would.
#include <gtest/gtest.h>

#include <string>

#include "plat/gpu/encode_pipeline.h"

namespace plat::gpu {
namespace {

TEST(EncodePipeline, HandsBackThePictureTheEncoderTookLast) {
    EncoderConfig config;
    config.width = 128;
    config.height = 96;
    config.backend = EncoderBackend::Software;
    EncodePipeline pipeline;
    std::string error;
    ASSERT_TRUE(pipeline.start(config, 4, &error)) << error;
    std::unique_ptr<InputPicture> picture = pipeline.core().create_picture();
    ASSERT_TRUE(picture);
    for (uint64_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        const InputPicture* submitted = picture.get();
        ASSERT_EQ(pipeline.submit_picture(picture, n, n == 0, false, true), EncodePipeline::Result::Ok);
        ASSERT_TRUE(picture);
        EXPECT_NE(picture.get(), submitted);
        PipelinePacket packet;
        ASSERT_EQ(pipeline.fetch(true, &packet), EncodePipeline::Result::Ok);
        EXPECT_EQ(packet.tag, n);
        EXPECT_GT(packet.size, 0u);
        pipeline.release();
        // Encoded and fetched: the next submit hands this very picture back.
        std::unique_ptr<InputPicture> next = pipeline.core().create_picture();
        const InputPicture* taken = submitted;
        ASSERT_EQ(pipeline.submit_picture(next, 100 + n, false, false, true), EncodePipeline::Result::Ok);
        EXPECT_EQ(next.get(), taken);
        ASSERT_EQ(pipeline.fetch(true, &packet), EncodePipeline::Result::Ok);
        pipeline.release();
        picture = std::move(next);
    }
    pipeline.stop();
}

}  // namespace
}  // namespace plat::gpu
