#include "corrupting_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace demo {

namespace {

constexpr size_t kRtpHeaderWithPose = 72;  // RTP header, extension header and the pose record
constexpr size_t kSliceHeaderBytes = 8;    // left whole, so the decoder takes the packet as a slice
constexpr size_t kDamagedBytes = 64;       // at least; the rest of the packet is damaged too

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A single non-IDR slice (NAL type 1), or an FU-A fragment of one that is not its start, with
// room to damage: later pictures refer to it, and its slice header stays readable.
bool IsInterSliceData(const uint8_t* payload, size_t size) {
    if (size < kSliceHeaderBytes + kDamagedBytes) return false;
    const uint8_t type = payload[0] & 0x1F;
    if (type == 1) return true;
    return type == 28 && (payload[1] & 0x1F) == 1 && !(payload[1] & 0x80);
}

}  // namespace

CorruptingRelay::~CorruptingRelay() {
    Stop();
}

bool CorruptingRelay::Start(uint16_t from, uint16_t to, uint64_t skip, std::string* error) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(from);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = "relay on port " + std::to_string(from) + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    thread_ = std::thread([this, to, skip] { Loop(to, skip); });
    return true;
}

void CorruptingRelay::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void CorruptingRelay::Loop(uint16_t to, uint64_t skip) {
    const sockaddr_in destination = Loopback(to);
    std::vector<uint8_t> datagram(65536);
    uint64_t count = 0;
    while (!stop_) {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(socket_, datagram.data(), datagram.size(), 0);
        if (n <= 0) continue;
        const size_t size = static_cast<size_t>(n);
        if (!damaged_ && ++count > skip && size > kRtpHeaderWithPose &&
            IsInterSliceData(datagram.data() + kRtpHeaderWithPose, size - kRtpHeaderWithPose)) {
            // The whole rest of the slice: a decoder can read a short damaged stretch as other valid
            // macroblocks, but not reach the slice's end where the encoder put it.
            for (size_t i = kRtpHeaderWithPose + kSliceHeaderBytes; i < size; ++i) datagram[i] ^= 0xA5;
            damaged_ = true;
        }
        ::sendto(socket_, datagram.data(), size, 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination);
    }
}

}  // namespace demo
