/*
 * Wraps one IPv4 datagram socket: create and bind it, send to a given endpoint, and receive with a
 * time limit. Open comes first, as the other calls work on the descriptor it stores, and the
 * destructor closes that descriptor. Open and SendTo leave a text in error_ when they fail, while
 * Receive reports failure by its result alone.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace headset_sim {
namespace {
std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}
}  // namespace

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpSocket::Open(const std::string& address, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = std::string("socket: ") + ErrorText(errno);
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // inet_pton gives 1 only for a dotted IPv4 address, so host names are refused, not looked up.
    // The descriptor stays in fd_ on this path and on a failed bind, until the destructor closes
    // it.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error_ = "not an IPv4 address: " + address;
        return false;
    }
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error_ = "bind " + address + ":" + std::to_string(port) + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

bool UdpSocket::SendTo(const Endpoint& to, const void* data, std::size_t size) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(to.port);
    if (::inet_pton(AF_INET, to.address.c_str(), &remote.sin_addr) != 1) {
        error_ = "not an IPv4 address: " + to.address;
        return false;
    }
    if (::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) < 0) {
        error_ = std::string("sendto: ") + ErrorText(errno);
        return false;
    }
    return true;
}

long UdpSocket::Receive(void* buffer, std::size_t capacity, int timeoutMs, Endpoint* from) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout (0) and a poll error (-1) look the same to the caller. A negative timeoutMs waits
    // without limit.
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    // poll may report a datagram that the kernel then discards; MSG_DONTWAIT keeps this call from
    // blocking past the timeout. An empty datagram gives 0, not -1, and one longer than capacity
    // is cut.
    const ssize_t n = ::recvfrom(fd_, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&remote), &length);
    if (n < 0) return -1;
    if (from) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &remote.sin_addr, text, sizeof text);
        from->address = text;
        from->port = ntohs(remote.sin_port);
    }
    return static_cast<long>(n);
}

uint16_t UdpSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Asks the kernel, so a socket opened with port 0 reports the port it was really given.
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

}  // namespace headset_sim
