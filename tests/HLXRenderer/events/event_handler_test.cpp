// Events go to the headset byte for byte once the channel is set up, and are refused with a log
// line before.
#include <gtest/gtest.h>

#include "events/HLXEventHandler.h"
#include "plat/log_capture.h"
#include "rtp_test_support.h"

namespace {

// One handler is taken through its states in order: none at all, made but not connected, a failed
// Connect, then connected. The failed Connect must leave it able to connect afterwards.
TEST(EventHandler, SendsEachEventAsOneDatagramOnceConnected) {
    plat::LogCapture log;
    // The zero bytes in the middle and at the end would be lost if the length came from the
    // content instead of the size argument.
    const uint8_t event[] = {0x01, 0x00, 0xFF, 0x7E, 0x00};
    EXPECT_FALSE(HLX::SendEvent(nullptr, event, sizeof event)) << "no channel set up yet";
    EXPECT_TRUE(log.contains("HLXEventHandler : Failed to send event"));

    HLX::HLXEventHandler handler;
    // Without this the line logged for the null handler would satisfy the next check too.
    log.clear();
    EXPECT_FALSE(HLX::SendEvent(&handler, event, sizeof event)) << "not connected yet";
    EXPECT_TRUE(log.contains("HLXEventHandler : Failed to send event"));

    rtptest::UdpCapture headset;
    EXPECT_FALSE(handler.Connect("not an address", headset.port()));
    ASSERT_TRUE(handler.Connect("127.0.0.1", headset.port()));
    EXPECT_TRUE(log.contains("HLXEventHandler : destination=127.0.0.1:" + std::to_string(headset.port())));
    const uint8_t second[1] = {0x42};
    EXPECT_TRUE(HLX::SendEvent(&handler, event, sizeof event));
    EXPECT_TRUE(HLX::SendEvent(&handler, second, sizeof second));
    EXPECT_TRUE(HLX::SendEvent(&handler, second, 0)) << "an empty event is sent as it is";
    // Three datagrams are expected because the empty one counts as well.
    const auto got = headset.Receive(3, 10000);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], rtptest::Bytes(event, event + sizeof event));
    EXPECT_EQ(got[1], rtptest::Bytes{0x42});
    EXPECT_TRUE(got[2].empty());
}

}  // namespace
