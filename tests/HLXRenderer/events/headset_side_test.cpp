// The headset simulator's side of the event and rate channels: events arrive as sent, and its
// scripted rate reports drive the PC's rate control.
#include <gtest/gtest.h>

#include "events/HLXEventHandler.h"
#include "events/RateControl.h"
#include "hlx_side_channels.h"
#include "network_namespace.h"
#include "process.h"
#include "temp_dir.h"

namespace {

TEST(HeadsetSide, EventsArriveAsTheHostGaveThem) {
    headset::HlxEventReceiver headset;
    const uint16_t port = testsupport::free_udp_port();
    std::string error;
    ASSERT_TRUE(headset.Start("127.0.0.1", port, &error)) << error;
    HLX::HLXEventHandler handler;
    ASSERT_TRUE(handler.Connect("127.0.0.1", port));
    const std::vector<uint8_t> event = {0xCA, 0xFE, 0x00, 0x01};
    // Waits until the event is in; the bound only guards against one that never comes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ASSERT_TRUE(HLX::SendEvent(&handler, event.data(), event.size()));
    while (headset.Events().empty() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    headset.Stop();
    ASSERT_EQ(headset.Events().size(), 1u);
    EXPECT_EQ(headset.Events()[0], event);
    EXPECT_EQ(headset::Hex(event), "cafe0001");
}

TEST(HeadsetSide, RateScripts) {
    EXPECT_EQ(headset::ParseRateScript("2x0,1x7"), (std::vector<uint32_t>{0, 0, 7}));
    for (const char* bad : {"", "x3", "3x", "3", "0x1", "2x1,", "2y1", "-1x2"})
        EXPECT_TRUE(headset::ParseRateScript(bad).empty()) << bad;
    EXPECT_EQ(headset::MakeRateReport(0x01020304), (std::vector<uint8_t>{0, 0, 0, 0, 4, 3, 2, 1}));
}

TEST(HeadsetSide, ScriptedReportsFromTheSimulatorDropTheRate) {
    if (!testsupport::can_use_netns()) GTEST_SKIP() << "network namespaces need root and the ip tool";
    const std::string simulator = testsupport::bin_dir() + "/headset_sim";
    testsupport::run_in_child([&] {
        std::string why;
        if (!netns::EnterPrivateNetwork(&why)) return;
        HLX::RateControl control(30000000, 30000000, 72);
        ASSERT_EQ(control.Start(), 0);
        // 13 reports with a pending queue make one bad window: the rate drops to a quarter.
        const auto r = testsupport::run_process(
            {simulator, "hlx", "rate", "--to", "127.0.0.1", "--rate", "2000", "--script", "13x4"});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find("13 reports sent"), std::string::npos) << r.output;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (control.Level() != 2 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        EXPECT_EQ(control.Level(), 2);
        EXPECT_EQ(control.Bitrate(), 7500000u);
    });
}

}  // namespace
