// The AMD-style kit, driven the way the AMF back-end drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gpu_test_util.h"
#include "plat/gpu/amf/amf_kit.h"
#include "temp_dir.h"

using namespace plat::gpu;
using namespace plat::gpu::amf;

namespace {

// Both sizes are multiples of 64 (5 x 64 and 4 x 64), so the picture is made of whole blocks in
// H.264 as well as HEVC.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 256;

// The property table of the back-end for a bit rate, fps 72 and a slice setting.
void set_backend_properties(AMFComponent& c, bool hevc, int32_t bitrate, int slices_setting) {
    const AMFSize size{kWidth, kHeight};
    const AMFRate rate{72, 1};
    // The peak lies a tenth above the target, in whole numbers: 30,000,000 gives 33,000,000.
    const int32_t peak = bitrate + bitrate / 10;
    if (!hevc) {
        c.SetProperty("LowLatencyInternal", true);
        c.SetProperty("Usage", 2);
        c.SetProperty("BPicturesPattern", 0);
        c.SetProperty("QualityPreset", 1);
        c.SetProperty("LowLatencyInternal", true);
        c.SetProperty("TargetBitrate", bitrate);
        c.SetProperty("PeakBitrate", peak);
        c.SetProperty("FrameSize", size);
        c.SetProperty("FrameRate", rate);
        c.SetProperty("CABACEnable", 1);
        c.SetProperty("Profile", 77);
        c.SetProperty("ProfileLevel", 42);
        c.SetProperty("IDRPeriod", 0);
        // H.264 asks for six slices only when the setting is exactly 1, while HEVC below does so
        // for any positive setting. A setting of 2 therefore splits HEVC pictures and leaves H.264
        // ones whole.
        if (slices_setting == 1) c.SetProperty("SlicesPerFrame", 6);
    } else {
        c.SetProperty("HevcUsage", 2);
        c.SetProperty("HevcFrameSize", size);
        c.SetProperty("HevcFrameRate", rate);
        c.SetProperty("HevcQualityPreset", 10);
        c.SetProperty("HevcRateControlSkipFrameEnable", false);
        c.SetProperty("HevcTargetBitrate", bitrate);
        c.SetProperty("HevcPeakBitrate", peak);
        c.SetProperty("HevcGOPSize", 0);
        if (slices_setting > 0) c.SetProperty("HevcSlicesPerFrame", 6);
    }
}

// One encoding session from factory to component. The constructor goes through the steps in the
// order they depend on each other but leaves Init to the test, so that a test can look at the
// component before it or check its result.
struct Session {
    Ref<Device> device = gputest::make_device();
    AMFContextPtr context;
    AMFComponentPtr encoder;
    bool hevc;

    explicit Session(bool hevc_codec, int32_t bitrate = 2'000'000, int slices = 0) : hevc(hevc_codec) {
        // The constructor uses EXPECT throughout because the ASSERT macros return from the
        // function, which a constructor does not allow.
        EXPECT_EQ(amf_factory_loader().Init(), AMF_OK);
        AMFFactory* factory = amf_factory_loader().GetFactory();
        EXPECT_EQ(factory->CreateContext(&context), AMF_OK);
        EXPECT_EQ(context->InitDX11(device.get(), AMF_DX11_1), AMF_OK);
        EXPECT_EQ(factory->CreateComponent(context, hevc ? AMFVideoEncoderHW_HEVC : AMFVideoEncoderVCE_AVC, &encoder),
                  AMF_OK);
        set_backend_properties(*encoder, hevc, bitrate, slices);
    }
    // Takes things down in the reverse order of creation and gives back the loader reference taken
    // in the constructor. The pointers are checked because a failed creation step leaves them
    // empty.
    ~Session() {
        if (encoder) encoder->Terminate();
        if (context) context->Terminate();
        amf_factory_loader().Terminate();
    }
    AMF_RESULT init() { return encoder->Init(AMF_SURFACE_RGBA, kWidth, kHeight); }

    // Sends one frame: takes a surface, fills it with picture n, attaches the back-end's
    // properties and submits it. n chooses the picture content while frame_index is only a tag
    // that must come back with the output. Allocation and submission results are returned
    // unchanged, so tests can expect a refusal such as AMF_INPUT_FULL.
    AMF_RESULT submit(uint32_t n, int64_t frame_index, bool idr = false) {
        AMFSurfacePtr surface;
        const AMF_RESULT r = context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_RGBA, kWidth, kHeight, &surface);
        if (r != AMF_OK) return r;
        auto picture = gputest::make_picture(*device, kWidth, kHeight, n);
        EXPECT_TRUE(context->GetDeviceContext()->CopyResource(surface->GetPlaneAt(0)->GetNative(), picture.get()));
        surface->SetProperty("StartTimeProperty", amf_high_precision_clock());
        surface->SetProperty("FrameIndex", frame_index);
        // The record's address travels with the frame. The index must not be negative, since it
        // picks one of four records: frame 41 gets record 1.
        surface->SetProperty("VideoFrameConfigPointerProperty",
                             static_cast<const void*>(&config_records[frame_index % 4]));
        // An IDR also asks for its parameter sets, so that decoding can start there. The two
        // codecs use different property names for the same wishes.
        if (hevc) {
            surface->SetProperty("HevcForcePictureType", idr ? kPictureTypeIdr : kPictureTypeP);
            if (idr) surface->SetProperty("HevcInsertHeader", true);
            surface->SetProperty("HevcInsertAUD", false);
        } else {
            surface->SetProperty("ForcePictureType", idr ? kPictureTypeIdr : kPictureTypeP);
            if (idr) surface->SetProperty("InsertSPS", true), surface->SetProperty("InsertPPS", true);
            surface->SetProperty("InsertAUD", false);
        }
        return encoder->SubmitInput(surface);
    }

    // Only the addresses of these matter; the tests compare them and never read the values.
    int config_records[4] = {};  // stand-ins for the caller's per-frame records

    struct Out {
        std::vector<uint8_t> bytes;
        // Minus one marks a buffer that came without the property, which zero could not do because
        // it is a real frame index.
        int64_t frame_index = -1;
        void* config = nullptr;
    };
    // Polls like the back-end's output thread until `count` buffers came out.
    std::vector<Out> collect(size_t count) {
        std::vector<Out> out;
        // The deadline keeps a stalled encoder from hanging the test. The result may then be
        // shorter than count, so callers check its size before they index into it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out.size() < count && std::chrono::steady_clock::now() < give_up) {
            AMFDataPtr data;
            const AMF_RESULT r = encoder->QueryOutput(&data);
            // AMF_REPEAT only says that nothing is ready yet, so the loop sleeps briefly and asks
            // again. Any other result but AMF_OK ends the collection, the end-of-stream answer
            // included.
            if (r == AMF_REPEAT) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            EXPECT_EQ(r, AMF_OK);
            if (r != AMF_OK || !data) break;
            AMFBuffer* buffer = data->AsBuffer();
            Out o;
            const auto* bytes = static_cast<const uint8_t*>(buffer->GetNative());
            // The bytes are copied out because data releases its hold on the buffer at the end of
            // each turn.
            o.bytes.assign(bytes, bytes + buffer->GetSize());
            AMFVariant index;
            if (buffer->GetProperty("FrameIndex", &index) == AMF_OK) o.frame_index = index.ToInt64();
            if (buffer->GetProperty("VideoFrameConfigPointerProperty", &index) == AMF_OK) o.config = index.ToPointer();
            out.push_back(std::move(o));
        }
        return out;
    }
};

// The parameter is true for HEVC and false for H.264.
class AmfKitCodecTest : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST(AmfKit, PropertyMapOfTheBackEndIsRecordedAndMapped) {
    Session s(false, 30'000'000);
    AMFVariant value;
    ASSERT_EQ(s.encoder->GetProperty("TargetBitrate", &value), AMF_OK);
    EXPECT_EQ(value.ToInt64(), 30'000'000);
    ASSERT_EQ(s.encoder->GetProperty("PeakBitrate", &value), AMF_OK);
    EXPECT_EQ(value.ToInt64(), 33'000'000);
    ASSERT_EQ(s.encoder->GetProperty("FrameSize", &value), AMF_OK);
    EXPECT_TRUE(value.ToSize() == (AMFSize{kWidth, kHeight}));
    // The H.264 component was never given the HEVC name, and a property that was not set is
    // reported as not found.
    EXPECT_EQ(s.encoder->GetProperty("HevcTargetBitrate", &value), AMF_NOT_FOUND);
    ASSERT_EQ(s.init(), AMF_OK);
    // The encoder's own configuration is read after Init, when the properties have been turned
    // into it: the target and peak rates arrive unchanged, and the rate of 72/1 shows as 72.
    const EncoderConfig& c = s.encoder->GetEncoderConfig();
    EXPECT_EQ(c.codec, VideoCodec::H264);
    EXPECT_EQ(c.bitrate, 30'000'000u);
    EXPECT_EQ(c.max_bitrate, 33'000'000u);
    EXPECT_EQ(c.rate_control, RateControl::VBR);
    EXPECT_EQ(c.fps_num, 72u);
    EXPECT_EQ(c.slices, 1u);
}

TEST(AmfKit, SliceSettingReachesOnlyTheComponentThatGotIt) {
    // SLICES = 2: the HEVC table sets six slices, the H.264 table none.
    Session hevc(true, 2'000'000, 2);
    ASSERT_EQ(hevc.init(), AMF_OK);
    EXPECT_EQ(hevc.encoder->GetEncoderConfig().slices, 6u);
    Session avc(false, 2'000'000, 2);
    ASSERT_EQ(avc.init(), AMF_OK);
    EXPECT_EQ(avc.encoder->GetEncoderConfig().slices, 1u);
}

TEST_P(AmfKitCodecTest, SurfacesComeOutInOrderWithTheirFrameIndex) {
    const bool hevc = GetParam();
    const VideoCodec codec = hevc ? VideoCodec::HEVC : VideoCodec::H264;
    constexpr uint32_t kFrames = 8;
    Session s(hevc);
    ASSERT_EQ(s.init(), AMF_OK);
    std::vector<Session::Out> out;
    for (uint32_t i = 0; i < kFrames; ++i) {
        // Each frame is collected before the next one goes in, so the output order is tested
        // without filling the queue. Indices start at 40, so a component that merely counted its
        // outputs from zero would fail.
        ASSERT_EQ(s.submit(i, 40 + i, i == 0 || i == 4), AMF_OK);
        auto got = s.collect(1);
        out.insert(out.end(), got.begin(), got.end());
    }
    ASSERT_EQ(out.size(), kFrames);
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("buffer " + std::to_string(i));
        EXPECT_EQ(out[i].frame_index, 40 + int64_t(i));
        // The record must belong to the same frame as the index: buffer 3 carries frame 43 and so
        // record 43 % 4 = 3.
        EXPECT_EQ(out[i].config, &s.config_records[(40 + i) % 4]);
        const auto facts = gputest::inspect(codec, out[i].bytes.data(), out[i].bytes.size());
        // Only the two requested frames may be IDRs, and the buffers must hold no SEI, no
        // delimiter and no 3-byte start code.
        EXPECT_EQ(facts.idr, i == 0 || i == 4);
        EXPECT_EQ(facts.sei, 0u);
        EXPECT_EQ(facts.aud, 0u);
        EXPECT_EQ(facts.short_start_codes, 0u);
        stream.insert(stream.end(), out[i].bytes.begin(), out[i].bytes.end());
    }
    testsupport::TempDir dir;
    gputest::write_file(dir.file("amf.bin"), stream);
    std::string error;
    // The joined buffers are also read back as one stream, which checks that they decode together.
    // Frame 4 must be a key frame and frame 3 just before it a predicted one.
    const auto frames = gputest::probe_frames(dir.file("amf.bin"), codec, &error);
    ASSERT_EQ(frames.size(), kFrames) << error;
    EXPECT_EQ(frames[4].key_frame, 1);
    EXPECT_EQ(frames[4].pict_type, "I");
    EXPECT_EQ(frames[3].pict_type, "P");
}

INSTANTIATE_TEST_SUITE_P(Codecs, AmfKitCodecTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HEVC" : "H264"; });

TEST(AmfKit, QueryOutputAnswersRepeatWhileEmpty) {
    Session s(false);
    AMFDataPtr data;
    // Before Init the answer differs from AMF_REPEAT, so a polling reader does not wait for output
    // that cannot come.
    EXPECT_EQ(s.encoder->QueryOutput(&data), AMF_NOT_INITIALIZED);
    ASSERT_EQ(s.init(), AMF_OK);
    EXPECT_EQ(s.encoder->QueryOutput(&data), AMF_REPEAT);
    // The number itself is pinned, so a change to the enum's values shows here.
    EXPECT_EQ(AMF_REPEAT, 24);
    EXPECT_FALSE(data);
}

// A reader that sleeps after AMF_REPEAT must not be sent to sleep while a
// picture is in the encoder: it would sleep past the finished frame.
TEST(AmfKit, QueryOutputWaitsForAPictureInTheEncoder) {
    Session s(false);
    ASSERT_EQ(s.init(), AMF_OK);
    for (int64_t frame = 0; frame < 6; ++frame) {
        ASSERT_EQ(s.submit(static_cast<uint32_t>(frame), frame, frame == 0), AMF_OK);
        AMFDataPtr data;
        const auto asked = std::chrono::steady_clock::now();
        const AMF_RESULT r = s.encoder->QueryOutput(&data);
        if (r == AMF_REPEAT) {
            // Only a stalled encoder (a very busy machine) may end the wait empty.
            EXPECT_GE(std::chrono::steady_clock::now() - asked, AMFComponent::kQueryOutputBusyWait);
            // The late frame is fetched before going on, so the next turn again starts with an
            // empty encoder and cannot receive this frame's output.
            ASSERT_EQ(s.collect(1).size(), 1u);
            continue;
        }
        ASSERT_EQ(r, AMF_OK);
        ASSERT_TRUE(data && data->AsBuffer());
        AMFVariant index;
        ASSERT_EQ(data->GetProperty("FrameIndex", &index), AMF_OK);
        EXPECT_EQ(index.ToInt64(), frame);
    }
}

// Each case makes one step fail through a pointer to the matching control field. The steps after
// it are skipped once r is no longer AMF_OK, so the final r is the result of the step that failed.
TEST(AmfKit, FailuresCanBeInjectedAtEveryStep) {
    struct Case {
        const char* name;
        AMF_RESULT AmfKitControls::*field;
    };
    const Case cases[] = {
        {"factory init", &AmfKitControls::loader_init_result},
        {"context", &AmfKitControls::create_context_result},
        {"dx11 init", &AmfKitControls::init_dx11_result},
        {"component", &AmfKitControls::create_component_result},
        {"component init", &AmfKitControls::component_init_result},
    };
    auto device = gputest::make_device();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AmfKitControls controls;
        controls.*(c.field) = AMF_FAIL;
        // The controls are put in place before the loader starts, since its Init is the first step
        // that can be made to fail. They last for one turn of the loop.
        ScopedAmfKitControls scoped(controls);
        AMFFactoryLoader& loader = amf_factory_loader();
        AMF_RESULT r = loader.Init();
        // A failed loader has no factory to go on with, so this case ends here without the
        // matching Terminate.
        if (c.field == &AmfKitControls::loader_init_result) {
            EXPECT_EQ(r, AMF_FAIL);
            EXPECT_EQ(loader.GetFactory(), nullptr);
            continue;
        }
        ASSERT_EQ(r, AMF_OK);
        AMFContextPtr context;
        AMFComponentPtr component;
        r = loader.GetFactory()->CreateContext(&context);
        if (r == AMF_OK) r = context->InitDX11(device.get());
        if (r == AMF_OK) r = loader.GetFactory()->CreateComponent(context, AMFVideoEncoderVCE_AVC, &component);
        if (r == AMF_OK) r = component->Init(AMF_SURFACE_RGBA, kWidth, kHeight);
        EXPECT_EQ(r, AMF_FAIL);
        loader.Terminate();
    }
}

TEST(AmfKit, LoaderCountsReferencesAndRefusesUnknownNames) {
    AMFFactoryLoader& loader = amf_factory_loader();
    // The loader is shared by the whole process, so the count is compared with what it was at the
    // start and not with zero.
    const int32_t before = loader.GetRefCount();
    ASSERT_EQ(loader.Init(), AMF_OK);
    ASSERT_EQ(loader.Init(), AMF_OK);
    EXPECT_EQ(loader.GetRefCount(), before + 2);
    loader.Terminate();
    EXPECT_EQ(loader.GetRefCount(), before + 1);
    AMFContextPtr context;
    ASSERT_EQ(loader.GetFactory()->CreateContext(&context), AMF_OK);
    // A null device is refused without spoiling the context: the same context takes a real device
    // two lines below.
    EXPECT_EQ(context->InitDX11(nullptr), AMF_INVALID_ARG);
    auto device = gputest::make_device();
    ASSERT_EQ(context->InitDX11(device.get()), AMF_OK);
    AMFComponentPtr component;
    EXPECT_EQ(loader.GetFactory()->CreateComponent(context, "AMFVideoEncoderVCE_SVC", &component), AMF_NOT_SUPPORTED);
    EXPECT_FALSE(component);
    loader.Terminate();
}

TEST(AmfKit, SurfacesComeFromASmallPool) {
    AmfKitControls controls;
    controls.surface_pool_size = 2;
    // The pool size is set before the session exists, because the session's constructor makes the
    // context that hands out the surfaces.
    ScopedAmfKitControls scoped(controls);
    Session s(false);
    AMFSurfacePtr a, b, c;
    ASSERT_EQ(s.context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_RGBA, kWidth, kHeight, &a), AMF_OK);
    ASSERT_EQ(s.context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_RGBA, kWidth, kHeight, &b), AMF_OK);
    // With both surfaces in use the third request fails at once; it does not wait for one to come
    // back.
    EXPECT_EQ(s.context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_RGBA, kWidth, kHeight, &c), AMF_OUT_OF_MEMORY);
    Texture2D* first = a->GetPlaneAt(0)->GetNative();
    a->SetProperty("FrameIndex", 3);
    // Dropping the last reference returns the surface to the pool. The next request gets the same
    // texture, which the saved address shows.
    a.reset();
    ASSERT_EQ(s.context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_RGBA, kWidth, kHeight, &c), AMF_OK);
    EXPECT_EQ(c->GetPlaneAt(0)->GetNative(), first);
    EXPECT_FALSE(c->HasProperty("FrameIndex"));  // a reused surface starts clean
    // Both surfaces are in use again here, yet the answer is about the format and not about
    // memory, so the format is checked before the pool.
    EXPECT_EQ(s.context->AllocSurface(AMF_MEMORY_DX11, AMF_SURFACE_NV12, kWidth, kHeight, &a), AMF_NOT_SUPPORTED);
}

TEST(AmfKit, DelimiterOptionsForTheBackEndsRules) {
    struct Case {
        const char* name;
        bool hevc;
        AudEmission mode;
    };
    const Case cases[] = {
        {"h264 leading", false, AudEmission::Leading},
        {"h264 separate", false, AudEmission::SeparateBuffer},
        {"hevc leading", true, AudEmission::Leading},
        {"hevc separate", true, AudEmission::SeparateBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AmfKitControls controls;
        controls.aud = c.mode;
        ScopedAmfKitControls scoped(controls);
        Session s(c.hevc);
        ASSERT_EQ(s.init(), AMF_OK);
        const auto& aud = access_unit_delimiter(c.hevc ? VideoCodec::HEVC : VideoCodec::H264);
        // A delimiter is a 4-byte start code, the NAL header and one payload byte. The header
        // takes one byte in H.264 and two in HEVC, hence 6 and 7.
        ASSERT_EQ(aud.size(), c.hevc ? 7u : 6u);
        ASSERT_EQ(s.submit(0, 9, true), AMF_OK);
        // In separate mode one submitted frame gives two buffers, the delimiter first and then the
        // picture.
        const auto out = s.collect(c.mode == AudEmission::SeparateBuffer ? 2 : 1);
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(std::equal(aud.begin(), aud.end(), out[0].bytes.begin()));
        EXPECT_EQ(out[0].frame_index, 9);
        if (c.mode == AudEmission::SeparateBuffer) {
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[0].bytes, aud);
            // Both buffers carry the index of the frame they belong to, so a reader can put them
            // together.
            EXPECT_EQ(out[1].frame_index, 9);
            EXPECT_TRUE(
                gputest::inspect(s.hevc ? VideoCodec::HEVC : VideoCodec::H264, out[1].bytes.data(), out[1].bytes.size())
                    .idr);
        } else {
            // In leading mode the picture follows the delimiter in the same buffer, so the buffer
            // must be longer than the delimiter alone.
            EXPECT_GT(out[0].bytes.size(), aud.size());
        }
    }
}

TEST(AmfKit, DrainGivesEverythingThenEofAndFlushAllowsMoreFrames) {
    Session s(true);
    ASSERT_EQ(s.init(), AMF_OK);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(s.submit(i, i), AMF_OK);
    ASSERT_EQ(s.encoder->Drain(), AMF_OK);
    EXPECT_EQ(s.collect(3).size(), 3u);
    AMFDataPtr data;
    // The end of the stream is reported once, after the last frame has been fetched. Then the
    // component answers AMF_REPEAT again and accepts new frames without another Init.
    EXPECT_EQ(s.encoder->QueryOutput(&data), AMF_EOF);
    EXPECT_EQ(s.encoder->QueryOutput(&data), AMF_REPEAT);

    for (uint32_t i = 3; i < 5; ++i) ASSERT_EQ(s.submit(i, i), AMF_OK);
    // Frames 3 and 4 are thrown away, whether or not they were already encoded.
    ASSERT_EQ(s.encoder->Flush(), AMF_OK);
    EXPECT_EQ(s.encoder->QueryOutput(&data), AMF_REPEAT);  // flushed output is gone

    ASSERT_EQ(s.submit(5, 5), AMF_OK);
    const auto after = s.collect(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].frame_index, 5);
    // Frame 5 was submitted without asking for an IDR but has to be one, because the frames it
    // could have referred to may never have reached the reader.
    EXPECT_TRUE(gputest::inspect(VideoCodec::HEVC, after[0].bytes.data(), after[0].bytes.size()).idr);
}

TEST(AmfKit, AFullQueueRefusesInput) {
    AmfKitControls controls;
    controls.queue_depth = 2;
    ScopedAmfKitControls scoped(controls);
    Session s(false);
    ASSERT_EQ(s.init(), AMF_OK);
    ASSERT_EQ(s.submit(0, 0), AMF_OK);
    // Nothing is collected between the submissions, so two frames fill the queue of depth 2.
    ASSERT_EQ(s.submit(1, 1), AMF_OK);
    EXPECT_EQ(s.submit(2, 2), AMF_INPUT_FULL);
    EXPECT_EQ(s.collect(2).size(), 2u);
    // A refused frame was not taken in, so the caller sends the same one again once there is room.
    EXPECT_EQ(s.submit(2, 2), AMF_OK);
    EXPECT_LE(s.encoder->GetPeakFramesInFlight(), 2u);
}
