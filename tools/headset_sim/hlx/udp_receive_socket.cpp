/*
 * Makes a UDP socket, sets its options and binds it, then hands the descriptor to the caller, who
 * must close it; on failure it closes the socket itself.
 */
#include "udp_receive_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace headset {

int OpenUdpReceiveSocket(const std::string& address, uint16_t port, std::string* error) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // inet_pton takes a numeric IPv4 address only; a host name fails here and gives the same
    // message as a failed bind.
    bool ok = s >= 0 && ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1;
    if (ok) {
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Above the system's limit only as root; otherwise the largest the limit allows.
        const int size = 8 * 1024 * 1024;
        if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    if (ok) return s;
    if (error) *error = "cannot bind " + address + ":" + std::to_string(port);
    if (s >= 0) ::close(s);
    return -1;
}

}  // namespace headset
