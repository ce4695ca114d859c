// The announcement by broadcast, over veth pairs between two network namespaces that the test
// makes: nothing here reaches a real interface.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "headset_control.h"
#include "link_fixture.h"
#include "private_network.h"
#include "process.h"
#include "services/ClientManager.h"

namespace {

using namespace headsettest;
namespace hc = headset_control;

struct Subnet {
    const char* hardware;  // of the desk's end; empty: the kernel's choice
    const char* deskAddress;
    const char* headsetAddress;
    const char* broadcast;
    bool eligible;
};

// One ordinary subnet and one behind each VMware host-side adapter address.
constexpr Subnet kSubnets[] = {
    {"", "10.231.7.1", "10.231.7.2", "10.231.7.255", true},
    {"00:50:56:c0:00:01", "10.231.8.1", "10.231.8.2", "10.231.8.255", false},
    {"00:50:56:c0:00:08", "10.231.9.1", "10.231.9.2", "10.231.9.255", false},
};

TEST(HeadsetLinkBroadcast, OneAnnouncementPerSecondToTheSubnetUntilAHeadsetIsKnown) {
    if (::geteuid() != 0 || !testsupport::can_use_netns()) GTEST_SKIP() << "needs root and the ip tool";
    ASSERT_EQ(enterPrivateNetwork(), "");
    guiApp();
    ProgramFolder folder;  // no ini files: the product ports, which only this namespace uses

    NamedNamespace headsetSide("hlxhs" + std::to_string(::getpid()));
    ASSERT_TRUE(headsetSide.created()) << headsetSide.error();
    const std::string peer = headsetSide.name();
    int index = 0;
    for (const Subnet& s : kSubnets) {
        const std::string desk = "hlxd" + std::to_string(index), headset = "hlxh" + std::to_string(index);
        ++index;
        const std::string address = *s.hardware ? std::string(" address ") + s.hardware : std::string();
        ASSERT_EQ(ip("link add " + desk + address + " type veth peer name " + headset + " netns " + peer), "");
        ASSERT_EQ(ip("addr add " + std::string(s.deskAddress) + "/24 brd + dev " + desk), "");
        ASSERT_EQ(ip("link set " + desk + " up"), "");
        ASSERT_EQ(ip("-n " + peer + " addr add " + s.headsetAddress + "/24 brd + dev " + headset), "");
        ASSERT_EQ(ip("-n " + peer + " link set " + headset + " up"), "");
    }

    hc::HeadsetControl headset;
    hc::Options options;  // 0.0.0.0:29876, answers go to whoever announced
    std::string error;
    bool started = false;
    ASSERT_TRUE(headsetSide.runInside([&] { started = headset.start(options, &error); })) << headsetSide.error();
    ASSERT_TRUE(started) << error;

    ClientManager link;
    // Three announcements take 3 s; 30 s guards a link that never announces on a busy machine.
    ASSERT_TRUE(waitFor([&] { return headset.announcements().size() >= 3; }, 30000));
    const auto announcements = headset.announcements();
    const auto spread = std::chrono::duration_cast<std::chrono::milliseconds>(announcements[2].datagram.received_at -
                                                                              announcements[0].datagram.received_at);
    // Two periods of 1 s. A timer that fires late on a busy machine shortens or stretches a gap
    // by less than a period, so this only tells once a second from twice a second or every 3 s.
    EXPECT_GE(spread.count(), 1000) << "one announcement per second";
    EXPECT_LE(spread.count(), 6000);
    for (const auto& a : announcements) {
        EXPECT_EQ(a.datagram.data.size(), 51u);
        EXPECT_EQ(a.datagram.to_address, kSubnets[0].broadcast) << "only the eligible subnet hears it";
        EXPECT_EQ(a.datagram.from_address, kSubnets[0].deskAddress);
        EXPECT_EQ(a.announcement.version, "7.2.0.0");
        EXPECT_EQ(a.announcement.eye_digit, '2') << "no HLXPlugin.ini: the default width";
    }
    for (const auto& d : headset.received()) {
        EXPECT_EQ(d.to_address, kSubnets[0].broadcast) << "nothing reaches the other subnets";
    }

    // The headset answers the announcer; from then on the PC talks to it alone. It keeps
    // reporting every second, so however slow the machine it is never dropped meanwhile.
    ASSERT_TRUE(headset.send_status());
    QElapsedTimer sinceStatus;
    sinceStatus.start();
    const auto keepReporting = [&] {
        if (!sinceStatus.hasExpired(1000)) return;
        headset.send_status();
        sinceStatus.start();
    };
    ASSERT_TRUE(waitFor(
        [&] {
            keepReporting();
            return !clientMapOf(link).empty();
        },
        15000));
    EXPECT_EQ(clientMapOf(link).begin()->second.address, kSubnets[0].headsetAddress);
    // A broadcast sent before the status was taken may still be on its way: start counting
    // at the first unicast.
    ASSERT_TRUE(waitFor(
        [&] {
            keepReporting();
            const auto all = headset.announcements();
            return !all.empty() && all.back().datagram.to_address == kSubnets[0].headsetAddress;
        },
        15000));
    headset.clear();
    ASSERT_TRUE(waitFor(
        [&] {
            keepReporting();
            return headset.announcements().size() >= 2;
        },
        15000));
    for (const auto& a : headset.announcements()) {
        EXPECT_EQ(a.datagram.to_address, kSubnets[0].headsetAddress) << "unicast to the known headset";
    }
    headset.stop();
}

}  // namespace
