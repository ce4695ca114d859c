// The exported behaviour, linked directly: placeholder and working sessions,
// host input checks, version, destination.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Destination.h"
#include "FramecastLumo.h"
#include "HostCalls.h"
#include "Ipv4Address.h"
#include "PoseCache.h"
#include "RtpSender.h"
#include "plat/hresult.h"
#include "plat/key_state.h"
#include "plat/log_capture.h"

namespace framecast {
namespace {

// Sessions lean on process-wide state: the instance counter, the destination, the pose cache and
// the RTP senders looked up by index. The fixture resets the first three before a test and
// releases the senders after it, so results do not depend on which tests ran earlier in the
// process.
class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        FramecastLumo::ResetInstanceCounterForTest();
        Destination::Process().ResetForTest();
        PoseCache::Process().ResetForTest();
    }
    // A sender keeps its destination beyond the session that set it. Without this release, an
    // address given in one test could break the "no address" check in another.
    void TearDown() override { RtpSender::ReleaseInstances(); }
    plat::LogCapture log;
};

// HostCreateFramecast hands out an object that answers each of these calls with E_NOTIMPL; the
// working session comes from HostCreateFramecastLumo. The caller owns the result, which is why the
// tests wrap it in a unique_ptr.
TEST_F(Sessions, PlaceholderReportsNotImplemented) {
    std::unique_ptr<HLX::IFramecast> encoder(HostCreateFramecast());
    ASSERT_TRUE(encoder);
    EXPECT_TRUE(log.contains("CreateFramecast"));
    EncoderInitParams params{};
    FrameConfig cfg{};
    EXPECT_EQ(encoder->Initialize(&params), plat::E_NOTIMPL);
    EXPECT_EQ(encoder->QueueBuffer(nullptr, &cfg), plat::E_NOTIMPL);
    EXPECT_EQ(encoder->Flush(), plat::E_NOTIMPL);
    EXPECT_EQ(encoder->Uninitialize(), plat::E_NOTIMPL);
}

TEST_F(Sessions, VersionAndName) {
    EXPECT_EQ(HostGetIFramecastVersion(), 65537u);
    EXPECT_TRUE(log.contains("GetIFramecastVersion"));
    EXPECT_STREQ(HostGetFramecastName(), "Framecast.so");
}

TEST_F(Sessions, CreationLogsTheInstanceAddressInDecimal) {
    std::unique_ptr<HLX::IFramecast> encoder(HostCreateFramecastLumo());
    // The logged number is the address of the FramecastLumo object itself, so the interface
    // pointer is cast first; the two addresses need not be equal in general.
    const auto* session = static_cast<FramecastLumo*>(encoder.get());
    EXPECT_EQ(session->instance_text(), std::to_string(reinterpret_cast<uintptr_t>(session)));
    EXPECT_TRUE(log.contains("Framecast Encode framework: AMF. Instance Point:" + session->instance_text()));
}

// A session with no back end still answers S_OK throughout, even to a buffer queued before
// Initialize, so a host does not see an error merely because nothing can be encoded.
TEST_F(Sessions, WithoutBackEndEveryOperationSucceedsAndSendsNothing) {
    std::unique_ptr<HLX::IFramecast> encoder(HostCreateFramecastLumo());
    EncoderInitParams params{};
    params.width = 256;
    params.height = 256;
    FrameConfig cfg{};
    cfg.flags = 0x4 | 0x40;
    EXPECT_EQ(encoder->QueueBuffer(nullptr, &cfg), plat::S_OK) << "before Initialize";
    EXPECT_EQ(encoder->Initialize(&params), plat::S_OK);
    EXPECT_TRUE(log.contains("encoder cuda test"));
    EXPECT_TRUE(log.contains("gDstIp:"));
    EXPECT_TRUE(log.contains("encoder index=1"));
    EXPECT_TRUE(log.contains("HLXPlugin.ini"));
    EXPECT_FALSE(static_cast<FramecastLumo*>(encoder.get())->has_backend());
    // A sender without a destination counts the packets it has to drop. An unchanged counter
    // therefore shows that no packet was handed to it, which the silence on the wire alone could
    // not tell.
    const uint64_t dropped = RtpSender::Instance(0).dropped_packets();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(encoder->QueueBuffer(nullptr, &cfg), plat::S_OK);
    EXPECT_EQ(encoder->Flush(), plat::S_OK);
    EXPECT_EQ(RtpSender::Instance(0).dropped_packets(), dropped) << "nothing was even attempted";
    EXPECT_FALSE(RtpSender::Instance(0).has_destination()) << "no SetIp yet: no address";
    EXPECT_EQ(encoder->Uninitialize(), plat::S_OK);
    // Repeated on purpose: a second Uninitialize must succeed as well.
    EXPECT_EQ(encoder->Uninitialize(), plat::S_OK);
    for (const char* line : {"FramecastLumo::Initialize", "FramecastLumo::QueueBuffer", "FramecastLumo::Flush",
                             "FramecastLumo::Uninitialize"})
        EXPECT_TRUE(log.contains(line)) << line;
}

// Null arguments must be turned down before any shared state changes: the eye counter and the pose
// counter stay at 0 and no retarget is requested.
TEST_F(Sessions, NullHostInputIsRefusedWithALogLine) {
    std::unique_ptr<HLX::IFramecast> encoder(HostCreateFramecastLumo());
    EXPECT_EQ(encoder->Initialize(nullptr), plat::E_POINTER);
    EXPECT_EQ(FramecastLumo::InstanceCounter(), 0u) << "a refused Initialize takes no eye";
    EXPECT_EQ(encoder->QueueBuffer(nullptr, nullptr), plat::E_POINTER);
    HostSetPoseCache(nullptr);
    EXPECT_EQ(PoseCache::Process().counter(), 0u);
    HostSetIp(nullptr);
    EXPECT_FALSE(Destination::Process().retarget_requested());
    // Four refusals are made: Initialize, QueueBuffer, SetPoseCache and SetIp. The check is a
    // lower bound because other log text may contain the same short fragment.
    EXPECT_GE(log.count("no "), 4u);
}

// Both sessions get the same params with eyeIndex 1, yet the first becomes eye 0, so the order of
// the Initialize calls alone decides. The logged encoder index counts from one, which makes it 3
// for the third session.
TEST_F(Sessions, EyesAreCountedInInitializeOrderAndALateSessionIsTheRightEye) {
    EncoderInitParams params{};
    params.eyeIndex = 1;  // not read: sessions count their own eye
    FramecastLumo left, right;
    left.Initialize(&params);
    right.Initialize(&params);
    EXPECT_EQ(left.eye_index(), 0u);
    EXPECT_EQ(right.eye_index(), 1u);
    // The first two are still alive here, so both eyes are held. The test does not fix the third's
    // number, only that it is not 0 and that it leads to the same sender as index 1.
    FramecastLumo third;
    third.Initialize(&params);
    EXPECT_NE(third.eye_index(), 0u) << "a third live session acts as the right eye";
    EXPECT_EQ(&RtpSender::Instance(third.eye_index()), &RtpSender::Instance(1));
    EXPECT_TRUE(log.contains("encoder index=3"));
}

// A host that restarts streaming re-creates or re-initialises its sessions: each
// takes the lowest eye no live session holds, so the pair stays left and right.
TEST_F(Sessions, ReCreatedOrReInitialisedSessionsKeepTheirEyes) {
    EncoderInitParams params{};
    auto left = std::make_unique<FramecastLumo>();
    auto right = std::make_unique<FramecastLumo>();
    left->Initialize(&params);
    right->Initialize(&params);
    // A named action, so that a failed check says which restart pattern broke the pairing.
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    // The steps run in this order on the same two pointers, each starting from what the one before
    // left. The lambdas capture by reference, so they see sessions replaced by an earlier step.
    // Initialising a live session again must not count its own eye as taken by someone else.
    const Step steps[] = {
        {"left initialised again", [&] { left->Initialize(&params); }},
        {"right initialised again", [&] { right->Initialize(&params); }},
        {"both destroyed and created again",
         [&] {
             // Both old sessions are gone before the new pair is initialised, so left finds eye 0
             // free and right then finds it held and takes 1.
             left.reset();
             right.reset();
             left = std::make_unique<FramecastLumo>();
             right = std::make_unique<FramecastLumo>();
             left->Initialize(&params);
             right->Initialize(&params);
         }},
        {"left uninitialised, then initialised",
         [&] {
             // The right session stays alive and holds eye 1 throughout, so left has to come back
             // as 0 and not move on to a higher number.
             left->Uninitialize();
             left->Initialize(&params);
         }},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(left->eye_index(), 0u) << step.what;
        EXPECT_EQ(right->eye_index(), 1u) << step.what;
    }
}

// The address is stored process-wide by HostSetIp and handed to the eye's sender during
// Initialize, so a host may call the two in this order.
TEST_F(Sessions, SessionPicksUpAnAddressGivenBeforeInitialize) {
    HostSetIp("127.0.0.2");
    FramecastLumo session;
    EncoderInitParams params{};
    session.Initialize(&params);
    EXPECT_TRUE(RtpSender::Instance(0).has_destination());
    EXPECT_TRUE(log.contains("gDstIp:127.0.0.2"));
}

TEST(DestinationText, OnlyDottedUsableIpv4AddressesAreTaken) {
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.20", true}, {"127.0.0.2", true},  {"", false},          {"0.0.0.0", false},
        {"1.2.3", false},       {"1.2.3.4.5", false}, {"256.1.1.1", false}, {" 1.2.3.4", false},
        {"1.2.3.4 ", false},    {"headset", false},   {"::1", false},       {"01.2.3.4x", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(ParseDestinationIpv4(text).has_value(), ok) << text;
}

// This test is outside the Sessions fixture, so it resets the shared destination itself, before
// and after. Only an accepted address raises the flag, and a later refused one neither clears it
// nor replaces the text.
TEST(DestinationText, FirstValidAddressRaisesTheRetargetFlag) {
    plat::LogCapture log;
    auto& destination = Destination::Process();
    destination.ResetForTest();
    EXPECT_FALSE(destination.Set("999.1.1.1"));
    EXPECT_TRUE(log.contains("SetIp: not a usable IPv4 address"));
    EXPECT_FALSE(destination.retarget_requested());
    EXPECT_TRUE(destination.Set("10.0.0.7"));
    EXPECT_FALSE(destination.Set("bad"));
    char text[Destination::kTextSize];
    destination.CopyText(text);
    EXPECT_STREQ(text, "10.0.0.7") << "a refused address keeps the last good one";
    EXPECT_TRUE(destination.retarget_requested());
    destination.ResetForTest();
}

// Stands in for the keyboard and reports exactly D and F as held.
class HeldKeys : public plat::KeyStateProvider {
public:
    bool is_down(int key) override { return key == 'D' || key == 'F'; }
};

TEST(PoseDepthExport, WritesNewestEntryAndLogsOnlyWhileDAndFAreHeld) {
    plat::LogCapture log;
    auto& cache = PoseCache::Process();
    cache.ResetForTest();
    HostSetPoseDepth(2.0f);
    // The depth goes into the newest entry, the one before the next write position. With no pose
    // stored yet, that position is 0 and the index wraps back to 499; after one HostSetPoseCache
    // the newest entry is 0.
    EXPECT_EQ(cache.Entry(499).depth, 2.0f);
    EXPECT_FALSE(log.contains("depth="));
    PoseRecord pose{};
    HostSetPoseCache(&pose);
    HeldKeys keys;
    plat::set_key_state_provider(&keys);
    HostSetPoseDepth(3.5f);
    // The provider is a local object installed by pointer, so it is taken out again before it goes
    // out of scope.
    plat::set_key_state_provider(nullptr);
    EXPECT_EQ(cache.Entry(0).depth, 3.5f);
    EXPECT_TRUE(log.contains("depth=3.500000"));
    cache.ResetForTest();
}

}  // namespace
}  // namespace framecast
