#pragma once
// A small IPv4 UDP socket for the simulator's protocols.
#include <cstddef>
#include <cstdint>
#include <string>

namespace headset_sim {

struct Endpoint {
    std::string address;  // dotted IPv4
    uint16_t port = 0;
};

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to address:port (port 0: any free one). False with error() set on failure.
    bool Open(const std::string& address, uint16_t port);
    bool SendTo(const Endpoint& to, const void* data, std::size_t size);
    // Waits up to timeoutMs for one datagram; its length, or -1 when none came.
    long Receive(void* buffer, std::size_t capacity, int timeoutMs, Endpoint* from = nullptr);
    uint16_t LocalPort() const;
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace headset_sim
