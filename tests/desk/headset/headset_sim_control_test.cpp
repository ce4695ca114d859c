// The simulator's control command as a program, against a stand-in PC on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control_messages.h"
#include "process.h"
#include "temp_dir.h"

namespace {

namespace hc = headset_control;
using Clock = std::chrono::steady_clock;

// The PC's side: a socket on the listen port that announces itself to the headset's port.
class StandInPc {
public:
    explicit StandInPc(uint16_t headsetPort) : headsetPort_(headsetPort) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = loopback(0);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~StandInPc() { ::close(socket_); }
    uint16_t port() const { return port_; }

    void announce() {
        hc::Bytes frame(hc::kAnnouncementSize, 0);
        frame[0] = hc::kFromPc;
        frame[1] = hc::kTypeAnnouncement;
        const std::string time = hc::current_time_text();
        std::copy(time.begin(), time.end(), frame.begin() + 2);
        frame[49] = '2';
        frame.back() = hc::kFrameEnd;
        const sockaddr_in to = loopback(headsetPort_);
        ::sendto(socket_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // The next datagram from the headset within `ms`, if any.
    std::optional<hc::Bytes> receive(int ms) {
        pollfd fd{socket_, POLLIN, 0};
        if (::poll(&fd, 1, ms) <= 0) return std::nullopt;
        hc::Bytes buffer(2048);
        const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

private:
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    uint16_t headsetPort_;
    uint16_t port_ = 0;
    int socket_ = -1;
};

std::vector<std::string> controlCommand(uint16_t headsetPort, uint16_t pcPort, const std::string& seconds,
                                        std::vector<std::string> extra) {
    std::vector<std::string> argv{testsupport::bin_dir() + "/headset_sim",
                                  "control",
                                  "--bind",
                                  "127.0.0.1",
                                  "--port",
                                  std::to_string(headsetPort),
                                  "--pc",
                                  "127.0.0.1",
                                  "--pc-port",
                                  std::to_string(pcPort),
                                  "--seconds",
                                  seconds};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With periodic status off, the first answer to an announcement is the status the requests
// follow.
TEST(HeadsetSimControl, AnswerOnlyRunSendsItsRequestsAfterTheFirstAnswer) {
    const uint16_t headsetPort = testsupport::free_udp_port();
    StandInPc pc(headsetPort);
    testsupport::BackgroundProcess sim(
        controlCommand(headsetPort, pc.port(), "60",
                       {"--status-every", "0", "--answer", "--request", "0x1f", "--bandwidth", "start"}));

    // Announce every 200 ms until the simulator listens and answers, then only listen: the
    // simulator's receive thread answers each announcement at once, while its main loop sends
    // the requests on its next 20 ms turn, so an announcement still queued (or one more sent while
    // that loop waits for a core) adds a status before them. 30 s guards a busy machine.
    std::vector<uint8_t> types;
    std::vector<uint8_t> requests;  // what came after the first answer, statuses left out
    size_t announcements = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (requests.size() < 2 && Clock::now() < deadline) {
        if (types.empty()) {
            pc.announce();
            ++announcements;
        }
        while (const auto datagram = pc.receive(200)) {
            if (datagram->size() < 2 || (*datagram)[0] != hc::kFromHeadset) continue;
            const uint8_t type = (*datagram)[1];
            if (!types.empty() && type != hc::kTypeStatus) requests.push_back(type);
            types.push_back(type);
        }
    }
    ASSERT_FALSE(types.empty()) << "the simulator never answered";
    EXPECT_EQ(types[0], hc::kTypeStatus) << "nothing before the first answer";
    EXPECT_EQ(requests, (std::vector<uint8_t>{hc::kTypeStreamRequestWide, hc::kTypeBandwidthTest}));
    EXPECT_LE(static_cast<size_t>(std::count(types.begin(), types.end(), hc::kTypeStatus)), announcements)
        << "every status is an answer";
}

TEST(HeadsetSimControl, ExitStatusSaysWhetherThePcWasHeard) {
    const uint16_t headsetPort = testsupport::free_udp_port();
    StandInPc pc(headsetPort);

    // Nobody announces and the requests have no status to follow.
    const auto silent = testsupport::run_process(
        controlCommand(headsetPort, pc.port(), "0.5", {"--status-every", "0", "--answer", "--request", "0x11"}), 30000);
    EXPECT_EQ(silent.exit_code, 1) << silent.output;
    EXPECT_NE(silent.output.find("nothing arrived from the PC"), std::string::npos) << silent.output;
    EXPECT_NE(silent.output.find("the requests were not sent"), std::string::npos) << silent.output;

    // The PC announces throughout the run: it was heard.
    testsupport::TempDir dir;
    testsupport::BackgroundProcess heard(
        controlCommand(headsetPort, pc.port(), "3", {"--status-every", "0", "--answer"}), dir.file("out"));
    const auto deadline = Clock::now() + std::chrono::seconds(60);  // a 3 s run on a busy machine
    while (heard.running() && Clock::now() < deadline) {
        pc.announce();
        pc.receive(100);
    }
    EXPECT_EQ(heard.wait(10000), 0) << readAll(dir.file("out"));
}

}  // namespace
