// The NVIDIA-style kit, driven the way the NVENC back-end drives it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "gpu_test_util.h"
#include "plat/gpu/nvenc/NvEncoder.h"
#include "temp_dir.h"

using namespace plat::gpu;

namespace {

// Drives the encoder kit from texture to packet and checks order, stamps, back-pressure,
// interruption and error reporting. A Session prepares a device, an encoder and its settings,
// which a test may still change until create() opens the encoder. submit() then copies a picture
// into the next input buffer and encodes it, and fetch() takes one packet out. The input buffers
// are a fixed set, so submit() waits once all are in flight, and tests that overfill them split
// the two sides over two threads.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 256;

// init.encodeConfig points at the sibling member config, so a Session has to stay where it was
// built. The encoder is declared after the device and context and is therefore destroyed before
// they are released.
struct Session {
    Ref<Device> device = gputest::make_device();
    Ref<DeviceContext> context;
    std::unique_ptr<NvEncoderD3D11> encoder;
    NV_ENC_INITIALIZE_PARAMS init;
    NV_ENC_CONFIG config;

    // Stops short of opening the encoder, so that a test can edit config first. The buffer count
    // follows extra_delay: the tests below see three buffers for 2 and two for 1.
    explicit Session(NvGuid codec, uint32_t extra_delay = 3) {
        DeviceContext* c = nullptr;
        device->GetImmediateContext(&c);
        context = Ref<DeviceContext>::adopt(c);
        encoder =
            std::make_unique<NvEncoderD3D11>(device.get(), kWidth, kHeight, NV_ENC_BUFFER_FORMAT_ABGR, extra_delay);
        NvEncoderOptions options;
        // The pointer has to be in place before the defaults are requested, because they are
        // written through it; the overrides come after so that the defaults cannot replace them.
        init.encodeConfig = &config;
        encoder->CreateDefaultEncoderParams(&init, codec, options.GetPresetGUID());
        init.frameRateNum = 72;
        init.frameRateDen = 1;
        // No periodic key frames: an IDR then appears only at the start, where forced, or after
        // EndEncode, which the idr checks rely on.
        config.gopLength = NV_ENC_INFINITE_GOPLENGTH;
        config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_VBR;
        config.rcParams.averageBitRate = 2'000'000;
        config.rcParams.maxBitRate = 2'200'000;
        options.SetInitParams(&init, NV_ENC_BUFFER_FORMAT_ABGR);
    }
    void create() { encoder->CreateEncoder(&init); }

    // Copies picture n into the next input buffer and submits it.
    NVENCSTATUS submit(uint32_t n, uint64_t stamp, uint32_t flags = 0) {
        // Can block while every buffer is in flight, and an interrupt then makes it throw
        // NV_ENC_ERR_ENCODER_BUSY. NV_ENC_ERR_NEED_MORE_INPUT comes back as a return value, not as
        // an exception.
        auto picture = gputest::make_picture(*device, kWidth, kHeight, n);
        EXPECT_TRUE(context->CopyResource(encoder->GetNextInputFrame()->inputPtr, picture.get()));
        NV_ENC_PIC_PARAMS pic{};
        pic.inputTimeStamp = stamp;
        pic.encodePicFlags = flags;
        return encoder->EncodeFrame(&pic);
    }
};

// result is the packet size on success, 0 once the fetch was interrupted, and -1 when the packet
// exceeded the capacity.
struct Fetched {
    std::vector<uint8_t> bytes;
    uint64_t stamp = 0;
    int result = 0;
};

Fetched fetch(NvEncoder& encoder, uint32_t capacity = kNvEncDefaultPacketCapacity) {
    // One scratch buffer per thread, so a fetching thread and the main one do not share it. The
    // capacity argument must not exceed its size.
    thread_local std::vector<uint8_t> slot(kNvEncDefaultPacketCapacity);
    Fetched f;
    uint32_t size = 0;
    f.result = encoder.GetEncodedPacketOnce(slot.data(), size, f.stamp, capacity);
    // size starts at 0, so a fetch that delivers nothing gives empty bytes.
    f.bytes.assign(slot.begin(), slot.begin() + size);
    return f;
}

class NvKitCodecTest : public ::testing::TestWithParam<NvGuid> {};

}  // namespace

TEST_P(NvKitCodecTest, TaggedPicturesComeOutInOrderAndDecode) {
    const NvGuid codec = GetParam();
    const VideoCodec video = codec == NV_ENC_CODEC_H264_GUID ? VideoCodec::H264 : VideoCodec::HEVC;
    constexpr uint32_t kFrames = 10;
    Session s(codec);
    s.create();
    std::vector<Fetched> out;
    // The loop counts fetches, not successes. The vector belongs to this thread until the join
    // below.
    std::thread output([&] {
        while (out.size() < kFrames) out.push_back(fetch(*s.encoder));
    });
    for (uint32_t i = 0; i < kFrames; ++i) {
        // Picture 5 is forced to be a key frame with its parameter sets, so the stream should hold
        // exactly two IDRs, at 0 and 5.
        const uint32_t flags = i == 5 ? (NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS) : 0;
        EXPECT_EQ(s.submit(i, 500 + i, flags), NV_ENC_SUCCESS);
    }
    output.join();
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(out[i].result, int(out[i].bytes.size()));
        EXPECT_EQ(out[i].stamp, 500u + i);
        const auto facts = gputest::inspect(video, out[i].bytes.data(), out[i].bytes.size());
        EXPECT_EQ(facts.idr, i == 0 || i == 5);
        EXPECT_EQ(facts.sei, 0u);
        EXPECT_EQ(facts.short_start_codes, 0u);
        stream.insert(stream.end(), out[i].bytes.begin(), out[i].bytes.end());
    }
    testsupport::TempDir dir;
    gputest::write_file(dir.file("nv.bin"), stream);
    std::string error;
    const auto frames = gputest::probe_frames(dir.file("nv.bin"), video, &error);
    ASSERT_EQ(frames.size(), kFrames) << error;
    EXPECT_EQ(frames[5].key_frame, 1);
    EXPECT_EQ(frames[5].pict_type, "I");
    EXPECT_EQ(frames[0].width, int(kWidth));
}

INSTANTIATE_TEST_SUITE_P(Codecs, NvKitCodecTest, ::testing::Values(NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_HEVC_GUID),
                         [](const auto& info) { return info.param == NV_ENC_CODEC_H264_GUID ? "H264" : "HEVC"; });

TEST(NvKit, SliceModeThreeGivesTheAskedSlicesPerPicture) {
    // The back-end's slice setting: mode 3 with ten slices per picture.
    Session s(NV_ENC_CODEC_H264_GUID);
    s.config.encodeCodecConfig.h264Config.sliceMode = 3;
    s.config.encodeCodecConfig.h264Config.sliceModeData = 10;
    s.create();
    s.submit(0, 0);
    s.submit(1, 1);
    for (int i = 0; i < 2; ++i) {
        const Fetched f = fetch(*s.encoder);
        EXPECT_EQ(gputest::inspect(VideoCodec::H264, f.bytes.data(), f.bytes.size()).slices, 10u);
    }
}

TEST(NvKit, OfferedCodecsAreInjectable) {
    NvEncKitControls controls;
    controls.offered_codecs = {NV_ENC_CODEC_H264_GUID};
    ScopedNvEncKitControls scoped(controls);
    // Building the session for a codec that is not offered does not throw; the refusal comes from
    // CreateEncoder.
    Session s(NV_ENC_CODEC_HEVC_GUID);
    NvGuid guids[10];
    uint32_t count = 0;
    ASSERT_EQ(s.encoder->GetEncodeGUIDs(guids, 10, &count), NV_ENC_SUCCESS);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(guids[0] == NV_ENC_CODEC_H264_GUID);
    try {
        s.create();
        FAIL() << "HEVC was not offered";
    } catch (const NvEncoderException& e) {
        EXPECT_EQ(e.getErrorCode(), NV_ENC_ERR_UNSUPPORTED_PARAM);
    }
}

TEST(NvKit, KitFailuresRaiseItsExceptionWithTheCallText) {
    {
        NvEncKitControls controls;
        controls.no_encoder = true;
        ScopedNvEncKitControls scoped(controls);
        EXPECT_THROW(Session s(NV_ENC_CODEC_H264_GUID), NvEncoderException);
    }
    EXPECT_THROW(NvEncoderD3D11(nullptr, kWidth, kHeight, NV_ENC_BUFFER_FORMAT_ABGR), NvEncoderException);

    Session s(NV_ENC_CODEC_H264_GUID);
    NV_ENC_PIC_PARAMS pic{};
    try {
        s.encoder->EncodeFrame(&pic);
        FAIL() << "no encoder is open";
    } catch (const NvEncoderException& e) {
        EXPECT_STREQ(e.what(), "Encoder device not found");
    }
    s.create();
    NvEncKitControls controls;
    controls.next_encode_status = NV_ENC_ERR_INVALID_PARAM;
    // Set directly, with no scope to undo it; the plain NvEncKitControls{} further down puts the
    // defaults back for later tests.
    set_nvenc_kit_controls(controls);
    try {
        s.submit(0, 1);
        FAIL() << "status 8 must raise";
    } catch (const NvEncoderException& e) {
        EXPECT_STREQ(e.what(), "nvEncEncodePicture API failed");
        EXPECT_EQ(e.getErrorCode(), NV_ENC_ERR_INVALID_PARAM);
    }
    // Status 17 is accepted: the picture is taken and its packet arrives.
    controls.next_encode_status = NV_ENC_ERR_NEED_MORE_INPUT;
    set_nvenc_kit_controls(controls);
    EXPECT_EQ(s.submit(0, 7), NV_ENC_ERR_NEED_MORE_INPUT);
    set_nvenc_kit_controls(NvEncKitControls{});
    // The refused picture with stamp 1 left no packet behind: the first one out carries 7.
    const Fetched f = fetch(*s.encoder);
    EXPECT_GT(f.result, 0);
    EXPECT_EQ(f.stamp, 7u);
}

TEST(NvKit, NeverMoreThanTheBufferCountInFlight) {
    Session s(NV_ENC_CODEC_H264_GUID, 2);  // three buffers
    s.create();
    ASSERT_EQ(s.encoder->GetEncoderBufferCount(), 3u);
    constexpr uint32_t kFrames = 12;
    std::thread producer([&] {
        for (uint32_t i = 0; i < kFrames; ++i) s.submit(i, i);
    });
    // Nobody fetches yet: the producer fills the three buffers and then waits.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.encoder->GetFramesSent() < 3 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives a fourth submit time to slip through; without the pause a count of 3 could merely mean
    // that the producer had not got that far.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s.encoder->GetFramesSent(), 3u);
    for (uint32_t i = 0; i < kFrames; ++i) {
        const Fetched f = fetch(*s.encoder);
        ASSERT_GT(f.result, 0);
        EXPECT_EQ(f.stamp, i);
    }
    // Joining before the fetches would deadlock, since the producer finishes only when packets are
    // taken out and buffers come free.
    producer.join();
    EXPECT_EQ(s.encoder->GetPeakFramesInFlight(), 3u);
}

TEST(NvKit, InterruptEndsAWaitingFetchPromptly) {
    Session s(NV_ENC_CODEC_H264_GUID);
    s.create();
    auto waiting = std::async(std::launch::async, [&] { return fetch(*s.encoder).result; });
    // Nothing was submitted: the fetch waits (or has not even begun; either way it is not done).
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    s.encoder->InterruptFetch();
    // The interrupt ends the wait at once; a busy machine may take a while to
    // run the woken thread. The bound catches a fetch that would wait for ever.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);
    // Later fetches do not wait either; a producer is not left blocked.
    EXPECT_EQ(fetch(*s.encoder).result, 0);
    s.encoder->DestroyEncoder();
}

TEST(NvKit, InterruptReleasesAProducerWaitingForAFreeBuffer) {
    Session s(NV_ENC_CODEC_H264_GUID, 1);  // two buffers, nobody fetching
    s.create();
    s.submit(0, 0);
    s.submit(1, 1);
    // The third submit finds both buffers in flight. The exception is turned into its status
    // inside the task, so the future carries one type for both outcomes.
    auto blocked = std::async(std::launch::async, [&] {
        try {
            s.submit(2, 2);
            return NV_ENC_SUCCESS;
        } catch (const NvEncoderException& e) {
            return e.getErrorCode();
        }
    });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    s.encoder->InterruptFetch();
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), NV_ENC_ERR_ENCODER_BUSY);
    EXPECT_EQ(s.encoder->GetPeakFramesInFlight(), 2u);
}

TEST(NvKit, AnEncoderWithFrameDelayAnswersNeedMoreInputFirst) {
    NvEncKitControls controls;
    // Must be in force before the session opens. Pictures 0 and 1 only fill the pipeline and
    // picture 2 is the first to answer success; EndEncode then delivers all three.
    controls.software_threads = 3;  // two frames of delay
    ScopedNvEncKitControls scoped(controls);
    Session s(NV_ENC_CODEC_H264_GUID);
    s.create();
    EXPECT_EQ(s.submit(0, 0), NV_ENC_ERR_NEED_MORE_INPUT);
    EXPECT_EQ(s.submit(1, 1), NV_ENC_ERR_NEED_MORE_INPUT);
    EXPECT_EQ(s.submit(2, 2), NV_ENC_SUCCESS);
    std::vector<std::vector<uint8_t>> rest;
    s.encoder->EndEncode(rest);
    EXPECT_EQ(rest.size(), 3u);
    EXPECT_EQ(s.encoder->GetFramesFetched(), 3u);
}

TEST(NvKit, EndEncodeCollectsTheRestAndFramesFollow) {
    Session s(NV_ENC_CODEC_HEVC_GUID);
    s.create();
    for (uint32_t i = 0; i < 3; ++i) s.submit(i, i);
    std::vector<std::vector<uint8_t>> rest;
    s.encoder->EndEncode(rest);
    EXPECT_EQ(rest.size(), 3u);
    // The same encoder carries on after the drain, without a new create(). Stamps 3 to 5 show that
    // nothing drained comes out twice, and picture 3 has to restart the stream as an IDR.
    for (uint32_t i = 3; i < 6; ++i) s.submit(i, i);
    for (uint32_t i = 3; i < 6; ++i) {
        const Fetched f = fetch(*s.encoder);
        ASSERT_GT(f.result, 0);
        EXPECT_EQ(f.stamp, i);
        if (i == 3) {
            EXPECT_TRUE(gputest::inspect(VideoCodec::HEVC, f.bytes.data(), f.bytes.size()).idr);
        }
    }
}

TEST(NvKit, APacketLargerThanTheBufferIsDroppedNotOverrun) {
    Session s(NV_ENC_CODEC_H264_GUID);
    s.create();
    s.submit(0, 10);
    s.submit(1, 11);
    // 16 bytes cannot hold the packet with stamp 10. It is discarded rather than kept for a retry,
    // so the next fetch yields stamp 11.
    const Fetched small = fetch(*s.encoder, 16);
    EXPECT_EQ(small.result, -1);
    EXPECT_TRUE(small.bytes.empty());
    const Fetched next = fetch(*s.encoder);
    EXPECT_GT(next.result, 0);
    EXPECT_EQ(next.stamp, 11u);
}
