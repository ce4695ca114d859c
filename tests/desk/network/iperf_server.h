#pragma once
// A real iperf3 server for one test on a free loopback port.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "process.h"

namespace desktest {

// True once something listens on the TCP port (IPv4 or IPv6), without connecting:
// a probe connection would count as the one-off server's client.
inline bool tcpPortListening(uint16_t port) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            // local address is the second column, state 0A is LISTEN
            if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
        }
    }
    return false;
}

class IperfServer {
public:
    IperfServer()
        : port_(testsupport::free_tcp_port()),
          process_({"iperf3", "-s", "-1", "-B", "127.0.0.1", "-p", std::to_string(port_)}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!tcpPortListening(port_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    uint16_t port() const { return port_; }
    bool ready() const { return tcpPortListening(port_); }

private:
    uint16_t port_;
    testsupport::BackgroundProcess process_;
};

}  // namespace desktest
