/*
 * Finds an unused loopback port by binding a socket to port zero, which makes the kernel choose,
 * and reading the number back.
 */
#include "loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


namespace demo {

// Returns 0 on failure. The port is released before returning, so another process may take it
// first.
uint16_t FreeLoopbackPort(bool tcp) {
    const int s = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        port = ntohs(local.sin_port);
    ::close(s);
    return port;
}

}  // namespace demo
