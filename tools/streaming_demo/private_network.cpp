/*
 * Uses Linux network namespaces and plain sockets to give the process a loopback of its own and to
 * find unused ports on it. EnterPrivateNetwork goes first, since a port found before it belongs to
 * the old namespace.
 */
#include "private_network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace demo {

bool EnterPrivateNetwork(std::string* why) {
    if (::geteuid() != 0) {
        *why = "not running as root";
        return false;
    }
    // The process stays in the new namespace even if bringing up loopback fails below, so false
    // does not mean nothing changed.
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = "unshare: error " + std::to_string(errno);
        return false;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Flags are read first because the set call replaces them as a whole.
    bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    }
    // The text is built before close, which could change errno.
    if (!up) *why = "loopback: error " + std::to_string(errno);
    if (s >= 0) ::close(s);
    return up;
}

uint16_t FreeLoopbackPort(bool tcp) {
    const int s = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    uint16_t port = 0;
    // The zero port in the address lets the kernel pick one, and getsockname reads it back. A
    // failure leaves 0.
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        port = ntohs(local.sin_port);
    ::close(s);
    return port;
}

}  // namespace demo
