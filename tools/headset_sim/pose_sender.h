#pragma once
// The headset's pose stream: pose datagrams at a steady rate to the PC's pose port, with a head
// and up to two controllers moving on smooth paths. The same socket listens for the PC's
// start-up message ("dummy" and three zero bytes), which a headset waits for on its pose port.
#include <cstdint>
#include <functional>
#include <string>

#include "pose_datagram.h"
#include "udp_socket.h"

namespace headset_sim {

struct PoseSenderOptions {
    Endpoint to{"127.0.0.1", 8888};
    std::string bindAddress = "0.0.0.0";
    uint16_t localPort = 8888;  // where the start-up message is expected; 0 for any
    double rate = 72.0;         // datagrams per second
    int controllers = 2;        // 0..2
    uint64_t count = 0;         // datagrams to send; 0 = as many as fit in seconds
    double seconds = 5.0;
};

class PoseSender {
public:
    explicit PoseSender(PoseSenderOptions options) : options_(std::move(options)) {}

    bool Open();
    // Sends the stream; false on a socket error. log receives one line per notable event.
    bool Run(const std::function<void(const std::string&)>& log = {});

    uint64_t Sent() const { return sent_; }
    bool StartupSeen() const { return !startupFrom_.empty(); }
    const std::string& StartupFrom() const { return startupFrom_; }
    const std::string& error() const { return socket_.error(); }
    uint16_t LocalPort() const { return socket_.LocalPort(); }

    // The datagram of frame index (0-based) at the given rate: the head turns and sways, the
    // controllers circle it; counters and timing items advance as a headset's would.
    static PoseDatagram MovingPose(uint64_t index, double rate, int controllers);

private:
    void WaitForStartup(int timeoutMs, const std::function<void(const std::string&)>& log);

    PoseSenderOptions options_;
    UdpSocket socket_;
    uint64_t sent_ = 0;
    std::string startupFrom_;
};

// True when data is the PC's start-up message.
bool IsStartupMessage(const uint8_t* data, long size);

}  // namespace headset_sim
