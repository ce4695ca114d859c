// The headset link against a stand-in headset on loopback, inside a private network namespace.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "headset_control.h"
#include "link_fixture.h"
#include "plat/ini_file.h"
#include "plat/log_capture.h"
#include "private_network.h"
#include "process.h"
#include "services/ClientManager.h"

namespace {

using namespace headsettest;
namespace hc = headset_control;

constexpr const char* kHeadsetAddress = "127.0.0.1";
// Bound of every wait below for what the link does within a second or two (a status taken in, the
// next 1 s announcement, a silent headset dropped after its time-out). Each wait ends as soon as
// its condition holds; the bound only guards a link that never does it, on a machine so busy that
// this process may be starved for seconds.
constexpr int kPromptly = 15000;
constexpr const char* kOtherAddress = "127.0.0.2";

std::string localHostNameField() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    std::string host = name;
    return host.size() <= 17 ? host : host.substr(0, 15);
}

class HeadsetLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        guiApp();
        pcPort = testsupport::free_udp_port();
        // Two free ports asked for one after the other can be the same one.
        do headsetPort = testsupport::free_udp_port();
        while (headsetPort == pcPort);
        folder.writeDeskIni("[General]\nlistenport=" + std::to_string(pcPort) +
                            "\nmulticastport=" + std::to_string(headsetPort) + "\nlanguage=JP\n");
        folder.writePluginIni("[session]\neyeWidth=2560\neyeHeight=2560\n[codec]\nbitrate=40000000\ngop=7\n");
        std::string error;
        ASSERT_TRUE(headset.start(optionsFor(kHeadsetAddress), &error)) << error;
    }

    hc::Options optionsFor(const char* address) const {
        hc::Options options;
        options.bind_address = address;
        options.port = headsetPort;
        options.pc_address = kHeadsetAddress;
        options.pc_port = pcPort;
        return options;
    }

    // A second headset on another loopback address, same ports.
    std::unique_ptr<hc::HeadsetControl> otherHeadset() {
        auto other = std::make_unique<hc::HeadsetControl>();
        std::string error;
        EXPECT_TRUE(other->start(optionsFor(kOtherAddress), &error)) << error;
        return other;
    }

    static hc::Status status(const std::string& name) {
        hc::Status s;
        s.name = name;
        return s;
    }

    // Sends a status message and waits until the link has taken it in. From then on the headset
    // reports every second while the test waits, as a real one does: the link drops a headset
    // silent for 4 s, which a busy machine can stretch a test past.
    void makeKnown(ClientManager& link, const std::string& name = "Arda") {
        ASSERT_TRUE(headset.send_status(status(name)));
        keepTalking(headset);
        ASSERT_TRUE(waitFor([&] { return clientMapOf(link).count(QString::fromStdString(name)) == 1; }, kPromptly));
    }

    // `speaker` (alone) repeats its current status every second while the event loop runs.
    void keepTalking(hc::HeadsetControl& speaker) {
        talker = std::make_unique<QTimer>();
        QObject::connect(talker.get(), &QTimer::timeout, [&speaker] { speaker.send_status(); });
        talker->start(1000);
    }
    void fallSilent() { talker.reset(); }

    // Does `step` every 200 ms until `done`; the bound guards a link that never takes it.
    static bool repeatUntil(const std::function<void()>& step, const std::function<bool()>& done) {
        QElapsedTimer sinceStep;
        return waitFor(
            [&] {
                if (done()) return true;
                if (!sinceStep.isValid() || sinceStep.hasExpired(200)) {
                    step();
                    sinceStep.start();
                }
                return false;
            },
            kPromptly);
    }

    int fovOnDisk() const { return plat::ini_read_int(folder.pluginIniPath(), "session", "fov", -1); }

    ProgramFolder folder;
    uint16_t pcPort = 0;
    uint16_t headsetPort = 0;
    hc::HeadsetControl headset;
    std::unique_ptr<QTimer> talker;
};

TEST_F(HeadsetLink, StatusIsRecordedAndTheAnnouncementGoesToTheHeadset) {
    DebugLines debug;
    ClientManager link;
    hc::Status s;
    s.time_text = "1765000000";
    s.name = "Arda-Test";
    s.left_connected = true;
    s.left_battery = 87;
    s.right_connected = false;
    s.right_battery = 5;
    s.hmd_battery = 64;
    s.hmd_type = 2;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(headset.send_status(s));
    keepTalking(headset);
    ASSERT_TRUE(waitFor([&] { return !clientMapOf(link).empty(); }, kPromptly));

    const auto clients = clientMapOf(link);
    ASSERT_EQ(clients.size(), 1u);
    const ClientInfo& info = clients.at("Arda-Test");
    EXPECT_EQ(info.name, "Arda-Test");
    EXPECT_EQ(info.address, kHeadsetAddress);
    EXPECT_EQ(info.stamp, "1765000000");
    EXPECT_GE(info.lastSeen, before);
    EXPECT_LE(info.lastSeen, QDateTime::currentSecsSinceEpoch());
    EXPECT_TRUE(info.leftConnected);
    EXPECT_FALSE(info.rightConnected);
    EXPECT_EQ(info.leftBattery, 87);
    EXPECT_EQ(info.rightBattery, 5);
    EXPECT_EQ(info.hmdBattery, 64);
    EXPECT_EQ(info.hmdType, 2);
    ASSERT_FALSE(DebugLines::lines().empty());
    EXPECT_EQ(DebugLines::lines().front(), "Client is Connectting:  \"Arda-Test\"");

    ASSERT_TRUE(waitFor([&] { return !headset.announcements().empty(); }, kPromptly));
    const auto first = headset.announcements().front();
    EXPECT_EQ(first.datagram.data.size(), 51u);
    EXPECT_EQ(first.datagram.to_address, kHeadsetAddress) << "unicast once a headset is known";
    EXPECT_EQ(first.announcement.host_name, localHostNameField());
    EXPECT_EQ(first.announcement.version, "7.2.0.0");
    EXPECT_EQ(first.announcement.time_text.size(), 10u);
    EXPECT_EQ(first.announcement.eye_digit, '3');
}

TEST_F(HeadsetLink, AnnouncementFollowsTheEyeWidthSetting) {
    ClientManager link;
    makeKnown(link);
    const struct {
        const char* ini;
        char digit;
    } cases[] = {
        {"[session]\neyeWidth=1664\n", '1'}, {"[session]\neyeWidth=1920\n", '2'}, {"[session]\neyeWidth=2560\n", '3'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digit);
        folder.writePluginIni(c.ini);
        EXPECT_TRUE(waitFor(
            [&] {
                const auto all = headset.announcements();
                return !all.empty() && all.back().announcement.eye_digit == c.digit;
            },
            kPromptly));
    }
}

TEST_F(HeadsetLink, ShortStatusGivesZeroBatteryAndTypeAndShorterOnesAreIgnored) {
    ClientManager link;
    hc::Bytes truncated = hc::encode_status(status("Truncated"));
    truncated.resize(37);
    truncated.back() = hc::kFrameEnd;
    ASSERT_TRUE(headset.send_raw(truncated));

    hc::Status brief = status("Arda-Short");
    brief.short_form = true;
    brief.hmd_battery = 77;
    brief.hmd_type = 2;
    brief.left_battery = 41;
    ASSERT_TRUE(headset.send_status(brief));
    ASSERT_TRUE(waitFor([&] { return !clientMapOf(link).empty(); }, kPromptly));
    const auto clients = clientMapOf(link);
    ASSERT_EQ(clients.size(), 1u) << "the 37-byte message must not have been taken";
    const ClientInfo& info = clients.begin()->second;
    EXPECT_EQ(info.name, "Arda-Short");
    EXPECT_EQ(info.leftBattery, 41);
    EXPECT_EQ(info.hmdBattery, 0);
    EXPECT_EQ(info.hmdType, 0);
}

TEST_F(HeadsetLink, NameWithLineBreaksStaysOneDebugLine) {
    DebugLines debug;
    ClientManager link;
    makeKnown(link, "Arda\nFAKE LINE");
    ASSERT_FALSE(DebugLines::lines().empty());
    EXPECT_EQ(DebugLines::lines().front().find('\n'), std::string::npos) << DebugLines::lines().front();
}

TEST_F(HeadsetLink, StreamRequestsFromTheKnownHeadset) {
    ClientManager link;
    UrlCatcher catcher;
    QSignalSpy streamer(&link, &ClientManager::StartSteamVRStreamer);
    makeKnown(link);

    ASSERT_TRUE(headset.send_stream_request(hc::kTypeStreamRequest));
    ASSERT_TRUE(waitFor([&] { return streamer.count() == 1; }, kPromptly));
    EXPECT_EQ(fovOnDisk(), 95);
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_TRUE(catcher.urls[0].toString().endsWith("/jp/help/arda2_chaperonage.html"))
        << catcher.urls[0].toString().toStdString();
    EXPECT_EQ(plat::ini_read_int(folder.pluginIniPath(), "codec", "gop", -1), 7) << "other keys are kept";

    // A second request within an announcement period of the first is ignored: repeat it until
    // one is taken.
    ASSERT_TRUE(repeatUntil([&] { headset.send_stream_request(hc::kTypeStreamRequestWide); },
                            [&] { return streamer.count() == 2; }));
    EXPECT_EQ(fovOnDisk(), 101);
    EXPECT_EQ(catcher.urls.size(), 1u) << "the wide request opens no page";
}

TEST_F(HeadsetLink, RequestsFromAnyOtherAddressAreIgnored) {
    ClientManager link;
    UrlCatcher catcher;
    QSignalSpy streamer(&link, &ClientManager::StartSteamVRStreamer);
    QSignalSpy bandwidth(&link, &ClientManager::StartBindWidthTest);
    plat::LogCapture log;
    auto other = otherHeadset();

    // Before any headset is known, and then from a second address while one is.
    for (bool known : {false, true}) {
        SCOPED_TRACE(known ? "headset known" : "no headset known");
        if (known) makeKnown(link);
        log.clear();
        ASSERT_TRUE(other->send_stream_request(hc::kTypeStreamRequest));
        ASSERT_TRUE(other->send_stream_request(hc::kTypeStreamRequestWide));
        ASSERT_TRUE(other->send_bandwidth_test(true));
        ASSERT_TRUE(waitFor([&] { return log.count("not the known headset") == 3; }, kPromptly));
        EXPECT_TRUE(log.contains("request 0x11 from 127.0.0.2 ignored"));
        EXPECT_TRUE(log.contains("request 0x1f from 127.0.0.2 ignored"));
        EXPECT_TRUE(log.contains("request 0x03 from 127.0.0.2 ignored"));
    }
    EXPECT_EQ(streamer.count(), 0);
    EXPECT_EQ(bandwidth.count(), 0);
    EXPECT_TRUE(catcher.urls.empty());
    EXPECT_EQ(fovOnDisk(), -1) << "the field of view was never written";
}

TEST_F(HeadsetLink, BandwidthTestRequests) {
    ClientManager link;
    QSignalSpy bandwidth(&link, &ClientManager::StartBindWidthTest);
    makeKnown(link);
    // 0x02 must give nothing; the final start shows that everything before it was handled.
    for (uint8_t request : {uint8_t{0x01}, uint8_t{0x00}, uint8_t{0x02}}) {
        ASSERT_TRUE(headset.send_raw(hc::encode_bandwidth_test_raw(request)));
    }
    // A frame too short to hold the request byte reads it as 0: stop.
    ASSERT_TRUE(headset.send_raw({hc::kFromHeadset, hc::kTypeBandwidthTest, hc::kFrameEnd}));
    ASSERT_TRUE(headset.send_raw(hc::encode_bandwidth_test_raw(0x01)));
    ASSERT_TRUE(waitFor([&] { return bandwidth.count() == 4; }, kPromptly));
    QTest::qWait(100);
    ASSERT_EQ(bandwidth.count(), 4);
    EXPECT_EQ(bandwidth.at(0).at(0).toInt(), 1);
    EXPECT_EQ(bandwidth.at(1).at(0).toInt(), 0);
    EXPECT_EQ(bandwidth.at(2).at(0).toInt(), 0);
    EXPECT_EQ(bandwidth.at(3).at(0).toInt(), 1);
}

TEST_F(HeadsetLink, SendBitrateSendsMegabitsToTheKnownHeadsetOnly) {
    ClientManager link;
    link.SendBitrate(0);  // nobody known yet: nothing goes out
    makeKnown(link);
    link.SendBitrate(0);
    ASSERT_TRUE(waitFor([&] { return !headset.bitrates().empty(); }, kPromptly));
    QTest::qWait(100);
    const auto bitrates = headset.bitrates();
    ASSERT_EQ(bitrates.size(), 1u);
    EXPECT_EQ(bitrates[0].bitrate.text, "40");
    EXPECT_EQ(bitrates[0].datagram.to_address, kHeadsetAddress);
    EXPECT_EQ(bitrates[0].datagram.data.size(), 23u);
}

// A Wi-Fi reconnect or a switch to USB gives the headset a new address: the link follows its
// latest status, so announcements reach it there and it can still stream.
TEST_F(HeadsetLink, KnownHeadsetThatMovesIsFollowedAndStreams) {
    ClientManager link;
    QSignalSpy streamer(&link, &ClientManager::StartSteamVRStreamer);
    plat::LogCapture log;
    makeKnown(link, "Arda");
    auto moved = otherHeadset();
    hc::Status s = status("Arda");
    s.hmd_battery = 12;
    ASSERT_TRUE(moved->send_status(s));
    keepTalking(*moved);  // and the old address falls silent
    ASSERT_TRUE(waitFor([&] { return clientMapOf(link).at("Arda").hmdBattery == 12; }, kPromptly));
    EXPECT_EQ(clientMapOf(link).at("Arda").address, kOtherAddress);

    // Announcements go to the new address only.
    ASSERT_TRUE(waitFor([&] { return !moved->announcements().empty(); }, kPromptly));
    headset.clear();
    moved->clear();
    ASSERT_TRUE(waitFor([&] { return moved->announcements().size() >= 2; }, kPromptly));
    EXPECT_TRUE(headset.announcements().empty()) << "the old address hears nothing more";

    ASSERT_TRUE(moved->send_stream_request(hc::kTypeStreamRequestWide));
    ASSERT_TRUE(waitFor([&] { return streamer.count() == 1; }, kPromptly));
    EXPECT_EQ(fovOnDisk(), 101);

    ASSERT_TRUE(headset.send_bandwidth_test(true));
    EXPECT_TRUE(waitFor([&] { return log.contains("request 0x03 from 127.0.0.1 ignored"); }, kPromptly))
        << "the old address is no longer the headset";
    fallSilent();  // before `moved` goes
}

// A flooding peer at the headset's address: each accepted stream request writes the ini file and
// opens a page, so only one per announcement period is acted on, and per-datagram lines are
// written the first time and then every 1000th.
TEST_F(HeadsetLink, FloodsAreActedOnOncePerPeriodAndLoggedSparingly) {
    DebugLines debug;
    ClientManager link;
    UrlCatcher catcher;
    QSignalSpy streamer(&link, &ClientManager::StartSteamVRStreamer);
    plat::LogCapture log;
    auto other = otherHeadset();
    makeKnown(link);

    constexpr int kFlood = 300;  // below 1000, and few enough to fit the socket's receive buffer
    QElapsedTimer flood;
    flood.start();
    for (int i = 0; i < kFlood; ++i) {
        headset.send_stream_request(hc::kTypeStreamRequest);
        headset.send_status();
        other->send_stream_request(hc::kTypeStreamRequest);
    }
    // Datagrams from one sender arrive in order: once a marker is in, the flood before it is.
    // The flood may overrun the receive buffer, so the markers are repeated until they arrive.
    hc::Status marker = status("Arda");
    marker.hmd_battery = 55;
    ASSERT_TRUE(repeatUntil(
        [&] {
            headset.send_status(marker);
            other->send_stream_request(hc::kTypeStreamRequestWide);
        },
        [&] {
            return clientMapOf(link).at("Arda").hmdBattery == 55 && log.contains("request 0x1f from 127.0.0.2 ignored");
        }));
    const qint64 periods = flood.elapsed() / 1000;

    ASSERT_GE(streamer.count(), 1);
    EXPECT_LE(streamer.count(), 1 + periods) << "one stream request per announcement period";
    EXPECT_EQ(catcher.urls.size(), static_cast<size_t>(streamer.count()));
    EXPECT_EQ(log.count("less than a second old"), 1u) << "throttled requests: the first line only";
    EXPECT_EQ(log.count("request 0x11 from 127.0.0.2 ignored"), 1u) << "ignored requests: the first line only";
    const auto statusLines = std::count_if(DebugLines::lines().begin(), DebugLines::lines().end(),
                                           [](const std::string& line) { return line.find("Client is") == 0; });
    EXPECT_EQ(statusLines, 1) << "status lines: the first only";
}

// A request handed to the link while it still handles the previous one (its slot called again
// from inside a handler) is not acted on inside the first.
TEST_F(HeadsetLink, StreamRequestWhileTheLastIsHandledIsIgnored) {
    ClientManager link;
    UrlCatcher catcher;
    plat::LogCapture log;
    makeKnown(link);
    const hc::Bytes wide = hc::encode_stream_request(hc::kTypeStreamRequestWide);
    int handled = 0;
    QObject::connect(&link, &ClientManager::StartSteamVRStreamer, [&] {
        ++handled;
        link.ProcessMsg(QByteArray(reinterpret_cast<const char*>(wide.data()), static_cast<int>(wide.size())),
                        kHeadsetAddress);
    });
    ASSERT_TRUE(headset.send_stream_request(hc::kTypeStreamRequest));
    ASSERT_TRUE(waitFor([&] { return handled == 1; }, kPromptly));
    EXPECT_TRUE(log.contains("stream request 0x1f from 127.0.0.1 ignored: the previous one is still being handled"));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(fovOnDisk(), 95);
    EXPECT_EQ(catcher.urls.size(), 1u);
}

// The link is IPv4: an IPv6 sender never becomes the headset, so it cannot open the request
// check for every other IPv6 host.
TEST_F(HeadsetLink, NonIPv4SendersAreIgnored) {
    ClientManager link;
    QSignalSpy streamer(&link, &ClientManager::StartSteamVRStreamer);
    plat::LogCapture log;
    const int v6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(v6, 0);
    sockaddr_in6 pc{};
    pc.sin6_family = AF_INET6;
    pc.sin6_port = htons(pcPort);
    pc.sin6_addr = in6addr_loopback;
    const hc::Bytes statusFrame = hc::encode_status(status("Arda-v6"));
    const hc::Bytes request = hc::encode_stream_request(hc::kTypeStreamRequest);
    if (::sendto(v6, statusFrame.data(), statusFrame.size(), 0, reinterpret_cast<sockaddr*>(&pc), sizeof pc) < 0) {
        ::close(v6);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ::sendto(v6, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&pc), sizeof pc);
    ::close(v6);

    ASSERT_TRUE(waitFor([&] { return log.count("not an IPv4 sender") >= 1; }, kPromptly));
    EXPECT_TRUE(log.contains("datagram from ::1 ignored"));
    // The IPv4 headset behind it is still taken: both IPv6 datagrams were handled before it.
    makeKnown(link, "Arda");
    const auto clients = clientMapOf(link);
    EXPECT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients.count("Arda-v6"), 0u);
    EXPECT_EQ(streamer.count(), 0);
}

// A headset that goes silent is dropped even while the table is copied more often than the
// prune runs, and a second headset, ignored until then, takes its place.
TEST_F(HeadsetLink, SilentHeadsetIsDroppedDespiteFrequentCopiesAndTheNextIsAccepted) {
    ClientManager link;
    makeKnown(link, "First");
    fallSilent();
    auto second = otherHeadset();
    second->set_status(status("Second"));

    bool sawBothAtOnce = false;
    std::map<QString, ClientInfo> view;
    QTimer poller;
    QObject::connect(&poller, &QTimer::timeout, [&] {
        second->send_status();
        link.GetClientMap(view);
        sawBothAtOnce |= view.size() > 1;
    });
    poller.start(500);
    QTimer pageRefresh;  // the device page's own rhythm
    QObject::connect(&pageRefresh, &QTimer::timeout, [&] { link.GetClientMap(view); });
    pageRefresh.start(3000);

    ASSERT_TRUE(waitFor([&] { return view.count("Second") == 1; }, kPromptly))
        << "the silent headset was never dropped";
    EXPECT_FALSE(sawBothAtOnce);
    EXPECT_EQ(view.count("First"), 0u);
    EXPECT_EQ(view.at("Second").address, kOtherAddress);
    second->clear();
    EXPECT_TRUE(waitFor([&] { return !second->announcements().empty(); }, kPromptly))
        << "announcements now go to the second headset";
}

// Another program holds the listen port: the link says so at every log level and through its
// state, hears nothing meanwhile, and takes the port as soon as it is free.
TEST_F(HeadsetLink, BusyListenPortIsToldAndTakenOnceFree) {
    // A plain socket on the port without address sharing keeps the link from binding it.
    const int blocker = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(pcPort);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);

    plat::LogCapture log;
    ClientManager link;
    QSignalSpy changes(&link, &ClientManager::listenStateChanged);
    EXPECT_FALSE(link.isListening());
    EXPECT_EQ(link.listenPort(), pcPort);
    EXPECT_EQ(log.count("udpsocket bind error!"), 1u);
    EXPECT_EQ(log.count("is held by another program"), 1u);
    ASSERT_TRUE(headset.send_status(status("Unheard")));
    QTest::qWait(1500);  // a retry or more while the port is still held
    EXPECT_TRUE(clientMapOf(link).empty());
    EXPECT_EQ(log.count("udpsocket bind error!"), 1u) << "retries are quiet";
    EXPECT_TRUE(changes.isEmpty());

    ::close(blocker);
    ASSERT_TRUE(waitFor([&] { return link.isListening(); }, kPromptly));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().at(0).toBool(), true);
    EXPECT_EQ(changes.first().at(1).toInt(), pcPort);
    EXPECT_TRUE(log.contains("is free again"));
    makeKnown(link, "Heard");
}

}  // namespace
