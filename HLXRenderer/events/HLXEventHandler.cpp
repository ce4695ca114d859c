/*
 * Connect prepares a UDP socket in a local variable and hands it to socket_ only once connected;
 * Send then uses that member. SendEvent puts a null check in front of Send for calls made before a
 * handler exists. Nothing here locks socket_, so Connect and Send must not overlap on different
 * threads.
 */
#include "events/HLXEventHandler.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "HLXUtils/Log.h"

namespace HLX {

HLXEventHandler::~HLXEventHandler() {
    if (socket_ >= 0) ::close(socket_);
}

bool HLXEventHandler::Connect(const char* ip, uint32_t port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        Log(5, nullptr, "HLXEventHandler : Failed to create socket! (%d)", errno);
        return false;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton takes dotted IPv4 only, no host names, and does not set errno for a malformed
    // string, so EINVAL is logged instead.
    if (!ip || ::inet_pton(AF_INET, ip, &destination.sin_addr) != 1) {
        Log(5, nullptr, "HLXEventHandler : Failed to connect to destination address! (%d)", EINVAL);
        ::close(s);
        return false;
    }
    // On a datagram socket this sends nothing: it fixes the peer, so send needs no address and a
    // refused port comes back as ECONNREFUSED.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
        Log(5, nullptr, "HLXEventHandler : Failed to connect to destination address! (%d)", errno);
        ::close(s);
        return false;
    }
    // The old socket goes only now, so a failed reconnect leaves the earlier destination in use.
    if (socket_ >= 0) ::close(socket_);
    socket_ = s;
    destination_ = destination;
    Log(2, nullptr, "HLXEventHandler : destination=%s:%d", ip, static_cast<int>(port));
    return true;
}

bool HLXEventHandler::Send(const uint8_t* data, size_t length) {
    if (socket_ < 0) {
        Log(5, nullptr, "HLXEventHandler : Failed to send event");
        return false;
    }
    ssize_t n = ::send(socket_, data, length, MSG_NOSIGNAL);
    // A port-unreachable answer to an earlier event is reported on this send and drops it;
    // the report is cleared by then, so the event goes once more.
    if (n < 0 && errno == ECONNREFUSED) n = ::send(socket_, data, length, MSG_NOSIGNAL);
    if (n < 0) {
        Log(5, nullptr, "HLXEventHandler : Failed to send data on socket! (%d)", errno);
        return false;
    }
    return true;
}

bool SendEvent(HLXEventHandler* handler, const uint8_t* data, size_t length) {
    if (!handler) {
        Log(5, nullptr, "HLXEventHandler : Failed to send event");
        return false;
    }
    return handler->Send(data, length);
}

}  // namespace HLX
