/*
 * Receives datagrams on a loopback socket, saves them as a capture file and reads their RTP
 * headers. A sender is pointed at port(), its datagrams queue in the kernel, and Drain collects
 * them on the calling thread. The resulting list can go to WritePcap whole or to ParseRtp one
 * packet at a time.
 */
#include "udp_collector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fctest {

UdpCollector::UdpCollector() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int buffer = 16 * 1024 * 1024;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() also ends up here, since binding descriptor -1 fails.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
    // The address was bound with port 0, which lets the kernel choose, so the real port has to be
    // read back.
    socklen_t len = sizeof addr;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

UdpCollector::~UdpCollector() {
    ::close(socket_);
}

// The wait starts afresh after each datagram, so a steady sender keeps this running. A negative
// quiet_ms waits without limit.
std::vector<Bytes> UdpCollector::Drain(int quiet_ms) {
    std::vector<Bytes> out;
    // Larger than the biggest IPv4 UDP payload, 65507 bytes, so recv cannot cut a datagram short.
    uint8_t buf[65536];
    for (;;) {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, quiet_ms) <= 0) break;
        const ssize_t n = ::recv(socket_, buf, sizeof buf, 0);
        if (n < 0) break;
        // An empty datagram (n is 0) is kept as an empty entry.
        out.emplace_back(buf, buf + n);
    }
    return out;
}

namespace {

void Put16(std::FILE* f, uint16_t v) {
    std::fwrite(&v, 2, 1, f);
}
void Put32(std::FILE* f, uint32_t v) {
    std::fwrite(&v, 4, 1, f);
}

// Internet checksum: adds big-endian 16-bit words, folds the carries back in and inverts. It takes
// whole pairs, so size must be even. For a 100-byte datagram the header words add up to 0x1C393,
// which folds to 0xC394 and gives 0x3C6B.
uint16_t Checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

void WritePcap(const std::string& path, const std::vector<Bytes>& datagrams, uint16_t src_port, uint16_t dst_port) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    // Written in host byte order like the other capture fields; readers detect that order from
    // this number.
    Put32(f, 0xa1b2c3d4);
    Put16(f, 2);
    Put16(f, 4);
    Put32(f, 0);
    Put32(f, 0);
    Put32(f, 65535);
    Put32(f, 101);  // raw IPv4
    uint32_t usec = 0;
    for (const auto& d : datagrams) {
        const size_t total = 20 + 8 + d.size();
        // IPv4 and UDP headers in network byte order. The IP checksum starts as zero because it is
        // computed over this header, and a zero UDP checksum means none was computed.
        uint8_t ip[28] = {0x45,
                          0,
                          static_cast<uint8_t>(total >> 8),
                          static_cast<uint8_t>(total),
                          0,
                          0,
                          0x40,
                          0,
                          64,
                          17,
                          0,
                          0,
                          127,
                          0,
                          0,
                          1,
                          127,
                          0,
                          0,
                          1,
                          static_cast<uint8_t>(src_port >> 8),
                          static_cast<uint8_t>(src_port),
                          static_cast<uint8_t>(dst_port >> 8),
                          static_cast<uint8_t>(dst_port),
                          static_cast<uint8_t>((8 + d.size()) >> 8),
                          static_cast<uint8_t>(8 + d.size()),
                          0,
                          0};
        const uint16_t sum = Checksum(ip, 20);
        ip[10] = static_cast<uint8_t>(sum >> 8);
        ip[11] = static_cast<uint8_t>(sum);
        // Times are made up, 100 microseconds apart: the 10000th datagram is stamped 1 s and 0 us.
        usec += 100;
        Put32(f, usec / 1000000);
        Put32(f, usec % 1000000);
        Put32(f, static_cast<uint32_t>(total));
        Put32(f, static_cast<uint32_t>(total));
        std::fwrite(ip, 1, sizeof ip, f);
        std::fwrite(d.data(), 1, d.size(), f);
    }
    std::fclose(f);
}

RtpFields ParseRtp(const Bytes& p) {
    RtpFields r;
    // Needs the 12-byte fixed header plus the 4-byte extension header; anything shorter returns
    // all defaults.
    if (p.size() < 16) return r;
    r.marker = (p[1] & 0x80) != 0;
    r.payloadType = p[1] & 0x7F;
    r.sequence = static_cast<uint16_t>((p[2] << 8) | p[3]);
    r.timestamp = (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
    r.ssrc = (uint32_t{p[8]} << 24) | (uint32_t{p[9]} << 16) | (uint32_t{p[10]} << 8) | p[11];
    // Counts 32-bit words, not bytes. The offset holds for packets with an extension and no CSRC
    // entries; neither is checked here.
    r.extensionLength = static_cast<uint16_t>((p[14] << 8) | p[15]);
    return r;
}

}  // namespace fctest
