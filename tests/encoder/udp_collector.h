#pragma once
// A loopback UDP receiver that keeps every datagram it gets, for checking what a
// sender put on the wire.
#include <cstdint>
#include <string>
#include <vector>

namespace fctest {

using Bytes = std::vector<uint8_t>;

class UdpCollector {
public:
    // Binds 127.0.0.1 on a free port with a large receive buffer.
    UdpCollector();
    ~UdpCollector();
    UdpCollector(const UdpCollector&) = delete;
    UdpCollector& operator=(const UdpCollector&) = delete;

    uint16_t port() const { return port_; }
    // Reads until no datagram arrived for quiet_ms.
    std::vector<Bytes> Drain(int quiet_ms = 100);

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

// Writes datagrams as a capture file of raw IPv4 packets (link type 101), as if
// sent from 127.0.0.1:src_port to 127.0.0.1:dst_port.
void WritePcap(const std::string& path, const std::vector<Bytes>& datagrams, uint16_t src_port, uint16_t dst_port);

// RTP header fields of one packet.
struct RtpFields {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint16_t extensionLength = 0;
};
RtpFields ParseRtp(const Bytes& packet);

}  // namespace fctest
