// Which back-end a session gets, and what each back-end makes of its settings:
// vendor choice from the adapter list, the AMF-to-NVENC fallback, no encoder at
// all, the AMF properties and delimiters, the NVENC dump and kit failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "AMFTextureEncoder.h"
#include "VideoEncoderNVENC.h"
#include "VideoEncoderVCE.h"
#include "plat/clock.h"
#include "plat/gpu/adapter.h"
#include "plat/gpu/amf/amf_kit.h"
#include "plat/gpu/nvenc/NvEncoder.h"
#include "plat/log_capture.h"
#include "process.h"
#include "session_rig.h"
#include "test_streams.h"

namespace fctest {
namespace {

using namespace plat::gpu;

// Every test sets up a simulated machine, meaning an adapter list and the behaviour of the AMF and
// NVENC kits, then creates sessions through SessionRig and looks at the back-end they got or at
// what the receiver decoded. The overrides are scoped objects, so one test's machine does not leak
// into the next. They have to be in place before CreateSessions, where the back-end is chosen.
// Settings are written before that call as well, while SetIp and Frames follow it and make the
// stream flow.
AdapterDesc Intel() {
    return make_adapter("Intel(R) UHD Graphics 630", kVendorIntel);
}
AdapterDesc Nvidia() {
    return make_adapter("NVIDIA GeForce GTX 1060 6GB", kVendorNvidia);
}
AdapterDesc Amd() {
    return make_adapter("AMD Radeon RX 580", kVendorAmd);
}

struct VendorCase {
    const char* name;
    // Lets GoogleTest print the case by name in its messages instead of as raw bytes.
    friend void PrintTo(const VendorCase& c, std::ostream* os) { *os << c.name; }
    std::vector<AdapterDesc> adapters;
    bool enumerationFails;
    // False covers both the AMF back-end and the cases where no adapter matches, since a session
    // gets a back-end in each of them.
    bool expectNvenc;
};

class VendorChoice : public ::testing::TestWithParam<VendorCase> {};

TEST_P(VendorChoice, BackEndFollowsTheAdapterDescriptions) {
    const VendorCase& c = GetParam();
    SessionRig rig;  // its device comes from the real list
    // Declared after the rig, so the list is replaced once the rig has its device and is put back
    // before the rig is torn down.
    ScopedAdapterList adapters(c.adapters, c.enumerationFails);
    rig.WriteSettings();
    rig.CreateSessions(kLeft);
    ASSERT_TRUE(rig.session(0)->has_backend());
    EXPECT_EQ(rig.session(0)->backend()->IsNvenc(), c.expectNvenc);
    // The shared flag has to agree with the back-end the session really holds.
    EXPECT_EQ(FramecastLumo::NvidiaChosen(), c.expectNvenc);
}

// The description decides, not the vendor number: "nvidia clone" carries the NVIDIA vendor id and
// is still not chosen, because the letter case differs. An NVIDIA card behind an Intel one is
// found, so the whole list is searched. A failed enumeration counts as no NVIDIA card, even with
// one in the list.
INSTANTIATE_TEST_SUITE_P(
    Adapters, VendorChoice,
    ::testing::Values(VendorCase{"IntelBeforeNvidia", {Intel(), Nvidia()}, false, true},
                      VendorCase{"NvidiaOnly", {Nvidia()}, false, true}, VendorCase{"Amd", {Amd()}, false, false},
                      VendorCase{"IntelOnly", {Intel()}, false, false}, VendorCase{"NoAdapter", {}, false, false},
                      VendorCase{
                          "LowerCaseNameIsNotNvidia", {make_adapter("nvidia clone", kVendorNvidia)}, false, false},
                      VendorCase{"EnumerationFails", {Nvidia()}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackEndFallback, AmfFactoryFailureFallsBackToNvenc) {
    ScopedAdapterList adapters({Amd()});
    amf::AmfKitControls failing;
    // An AMD card alone makes AMF the first choice, and its loader then fails before any encoder
    // component exists.
    failing.loader_init_result = amf::AMF_FAIL;
    amf::ScopedAmfKitControls amf(failing);
    // Starts before the sessions are created, because the messages looked for below are written
    // during creation.
    plat::LogCapture log;
    SessionRig rig;
    rig.WriteSettings();
    rig.StartReceiver();
    rig.CreateSessions();
    ASSERT_TRUE(rig.session(0)->has_backend());
    EXPECT_TRUE(rig.session(0)->backend()->IsNvenc());
    EXPECT_TRUE(FramecastLumo::NvidiaChosen());
    EXPECT_TRUE(log.contains("AMFFactory.Init failed."));
    EXPECT_TRUE(log.contains("encoder build"));
    rig.SetIp();
    rig.Frames(10);
    EXPECT_TRUE(rig.WaitForDecoded(10)) << "the NVENC back-end streams both eyes";
    EXPECT_EQ(rig.Eye(0).decodeErrors + rig.Eye(1).decodeErrors, 0u);
}

TEST(BackEndFallback, NoEncoderAnywhereLeavesTheSessionSilent) {
    ScopedAdapterList adapters({Amd()});
    amf::AmfKitControls failing;
    // Here the factory works and the component fails, a later stage than in the test above, and
    // the NVENC fallback has to follow from it as well.
    failing.component_init_result = amf::AMF_FAIL;
    amf::ScopedAmfKitControls amf(failing);
    NvEncKitControls noCodec;
    // With no codec on offer the fallback fails too, which leaves the session without a back-end.
    noCodec.offered_codecs.clear();
    ScopedNvEncKitControls nvenc(noCodec);
    plat::LogCapture log;
    SessionRig rig;
    rig.WriteSettings();
    rig.StartReceiver();
    rig.CreateSessions();
    EXPECT_TRUE(log.contains("Failure initialized VideoEncoderVCE."));
    EXPECT_TRUE(log.contains("cuda encoder only"));
    EXPECT_TRUE(log.contains("encoder cuda test"));
    EXPECT_FALSE(rig.session(0)->has_backend());
    rig.flowControl = false;
    rig.SetIp();
    rig.Frames(5);
    // Gives a stray packet time to arrive; a count taken at once could be zero just because it was
    // early.
    plat::sleep_ms(100);
    EXPECT_EQ(rig.Eye(0).packets + rig.Eye(1).packets, 0u);
}

TEST(AmfBackEnd, PropertiesFollowTheSettings) {
    struct Case {
        int hevc;
        int slices;
        const char* slicesProperty;
        bool expectSlices;
    };
    // SLICES is read differently per codec: H.264 gets its property for 1 but not for 0 or 2,
    // while HEVC gets its own for 2. Where the property is set, its value is 6 and not the number
    // from the settings.
    for (const Case c : {Case{0, 0, "SlicesPerFrame", false}, Case{0, 1, "SlicesPerFrame", true},
                         Case{0, 2, "SlicesPerFrame", false}, Case{1, 2, "HevcSlicesPerFrame", true}}) {
        SCOPED_TRACE("HEVC=" + std::to_string(c.hevc) + " SLICES=" + std::to_string(c.slices));
        ScopedAdapterList adapters({Amd()});
        SessionRig rig;
        rig.WriteSettings(0, 1, "HEVC=" + std::to_string(c.hevc) + "\nSLICES=" + std::to_string(c.slices),
                          "[codec]\nbitrate=30000000\n");
        rig.CreateSessions(kLeft);
        auto* vce = dynamic_cast<framecast::VideoEncoderVCE*>(rig.session(0)->backend());
        // The cast gives null for an NVENC back-end, so this also proves that AMF was chosen.
        ASSERT_NE(vce, nullptr);
        const amf::AMFComponent* component = vce->texture_encoder()->component();
        ASSERT_NE(component, nullptr);
        amf::AMFVariant value;
        const char* target = c.hevc ? "HevcTargetBitrate" : "TargetBitrate";
        const char* peak = c.hevc ? "HevcPeakBitrate" : "PeakBitrate";
        ASSERT_EQ(component->GetProperty(target, &value), amf::AMF_OK);
        EXPECT_EQ(value.ToInt64(), 30000000);
        ASSERT_EQ(component->GetProperty(peak, &value), amf::AMF_OK);
        // The peak is a tenth above the target: 30000000 * 1.1 = 33000000.
        EXPECT_EQ(value.ToInt64(), 33000000);
        EXPECT_EQ(component->HasProperty(c.slicesProperty), c.expectSlices);
        if (c.expectSlices) {
            component->GetProperty(c.slicesProperty, &value);
            EXPECT_EQ(value.ToInt64(), 6);
        }
    }
}

TEST(AmfBackEnd, LoneDelimitersAreDroppedAndTheStreamStillDecodes) {
    for (const int hevc : {0, 1}) {
        SCOPED_TRACE(hevc ? "HEVC" : "H.264");
        ScopedAdapterList adapters({Amd()});
        amf::AmfKitControls separate;
        // The encoder hands out each access unit delimiter as a buffer of its own, so one picture
        // yields two outputs.
        separate.aud = amf::AudEmission::SeparateBuffer;
        amf::ScopedAmfKitControls amf(separate);
        plat::LogCapture log;
        SessionRig rig;
        rig.WriteSettings(0, 1, "HEVC=" + std::to_string(hevc));
        rig.StartReceiver();
        rig.CreateSessions();
        rig.SetIp();
        rig.Frames(12);
        ASSERT_TRUE(rig.WaitForDecoded(12));
        // A delimiter alone is a 4-byte start code, the unit header and one byte of content. The
        // header takes one byte in H.264 and two in HEVC, which makes 6 and 7.
        EXPECT_TRUE(log.contains(hevc ? "adu len7" : "adu len6"));
        for (int eye = 0; eye < 2; ++eye) {
            // Twelve pictures must give twelve units; passing the delimiters on would add a unit
            // for each of them.
            EXPECT_EQ(rig.Eye(eye).units, 12u) << "no frame made of a delimiter alone";
            EXPECT_EQ(rig.Eye(eye).decodeErrors, 0u);
        }
    }
}

TEST(AmfBackEnd, LeadingHevcDelimiterIsCutOff) {
    ScopedAdapterList adapters({Amd()});
    amf::AmfKitControls leading;
    leading.aud = amf::AudEmission::Leading;
    amf::ScopedAmfKitControls amf(leading);
    SessionRig rig;
    rig.WriteSettings(0, 1, "HEVC=1");
    rig.StartReceiver(false, rig.dir().file("received-"));
    rig.CreateSessions(kLeft);
    rig.SetIp();
    rig.Frames(12, 0, kLeft);
    ASSERT_TRUE(rig.WaitForEye(0, 12));
    const auto s = rig.Eye(0);
    EXPECT_GE(s.keyFrames, 2u) << "key frames start with their VPS again, so the GOP rhythm sees them";
    EXPECT_EQ(s.decodeErrors, 0u);
    // Stopped before the file is read, so the receiver is no longer adding to it.
    rig.receiver().Stop();
    const Bytes stream = ReadFile(rig.dir().file("received-left"));
    ASSERT_GT(stream.size(), 5u);
    // Bytes 0 to 3 are the start code, so byte 4 opens the first unit's header. HEVC keeps the
    // type above the lowest bit, and the delimiter's type 35 becomes 35 * 2 = 0x46.
    EXPECT_NE(stream[4], 0x46) << "no delimiter in front";
}

// Runs the body with the current directory set to the rig's folder, where the dumps go.
class InFolder {
public:
    // The old directory is saved in the initialiser, before the body changes it. The current
    // directory belongs to the whole process, so it has to be put back for later tests.
    explicit InFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

TEST(NvencBackEnd, DumpStartsAtTheKeyFrameOfTheCodecActuallyChosen) {
    ScopedAdapterList adapters({Nvidia()});
    NvEncKitControls h264Only;
    h264Only.offered_codecs = {NV_ENC_CODEC_H264_GUID};
    ScopedNvEncKitControls nvenc(h264Only);
    SessionRig rig;
    // Declared after the rig and so destroyed first: the process leaves the folder before the rig,
    // which owns it, goes away.
    InFolder folder(rig.dir().path());
    // HEVC asked for, only H.264 offered: H.264 is encoded and dumped.
    rig.WriteSettings(0, 1, "HEVC=1", "[Function]\noutfile=1\n");
    rig.StartReceiver();
    rig.CreateSessions(kLeft);
    rig.SetIp();
    rig.Frames(8, 0, kLeft);
    ASSERT_TRUE(rig.WaitForEye(0, 8));
    // Ends the sessions before the dump is read, so the encoder is done writing it.
    rig.DestroySessions();
    // The name keeps its .h265 ending although the content is H.264, so the ending does not tell
    // the codec.
    const Bytes dump = ReadFile(rig.dir().file("left.h265"));
    ASSERT_GT(dump.size(), 5u);
    // The low five bits of an H.264 unit header are its type, and 7 is the sequence parameter set:
    // 0x67 & 0x1F = 7.
    EXPECT_EQ(dump[4] & 0x1F, 7) << "starts with the SPS";
    EXPECT_EQ(ProbeKeyFrames(rig.dir().file("left.h265")).size(), 8u) << "every picture of the dump decodes";
}

TEST(NvencBackEnd, KitFailureInsideTransmitIsLoggedAndStreamingGoesOn) {
    ScopedAdapterList adapters({Nvidia()});
    plat::LogCapture log;
    SessionRig rig;
    rig.WriteSettings();
    rig.StartReceiver();
    rig.CreateSessions(kLeft);
    rig.SetIp();
    rig.Frames(3, 0, kLeft);
    // Starts from a copy of the controls in force, so the status is the one thing that changes.
    NvEncKitControls failing = nvenc_kit_controls();
    failing.next_encode_status = NV_ENC_ERR_GENERIC;
    set_nvenc_kit_controls(failing);
    // The one frame that meets the failing kit. It is lost, which leaves 3 + 4 = 7 frames to
    // arrive.
    rig.Frame(0, kLeft);
    // Put back by hand because no scoped object guards the controls here; the next four frames
    // need a working kit.
    failing.next_encode_status = NV_ENC_SUCCESS;
    set_nvenc_kit_controls(failing);
    rig.Frames(4, 0, kLeft);
    EXPECT_TRUE(log.contains("EncodeFrame failed: nvEncEncodePicture API failed"));
    EXPECT_TRUE(rig.WaitForEye(0, 7)) << "the other seven frames arrive";
    EXPECT_EQ(rig.Eye(0).decodeErrors, 0u);
}

}  // namespace
}  // namespace fctest
