/*
 * Carries length-prefixed packets over one TCP connection and replaces that connection when a
 * newer one arrives. The owner hands over a bound socket, calls Listen, waits for a first
 * connection and later polls for others; both ways end in Adopt. Send finishes the remainder of
 * the previous packet first, then writes the new one and stores whatever the kernel did not take.
 * A hard send error closes the connection and discards the remainder, after which Send reports
 * kNoConnection until another connection is adopted.
 */
#include "rtp/TcpHeadsetLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "HLXUtils/Log.h"

namespace HLX {
namespace {

constexpr size_t kLengthBytes = 2;

// The address is in network byte order; after ntohl its first octet is the top byte, so the whole
// 127 block counts as loopback.
bool IsLoopback(const in_addr& address) {
    return (ntohl(address.s_addr) >> 24) == 127;
}

const char* AddressText(const in_addr& address, char* text, size_t size) {
    if (!::inet_ntop(AF_INET, &address, text, static_cast<socklen_t>(size))) std::snprintf(text, size, "?");
    return text;
}

// Reads the current flags first, so that setting O_NONBLOCK keeps the others.
bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

// The buffer has room for one whole packet with its length bytes. A failed allocation leaves rest_
// null, which Listen reports, so Listen must succeed before Send is used.
TcpHeadsetLink::TcpHeadsetLink(const char* name, size_t maxPacket)
    : name_(name), capacity_(maxPacket + kLengthBytes), rest_(new (std::nothrow) uint8_t[maxPacket + kLengthBytes]) {}

TcpHeadsetLink::~TcpHeadsetLink() {
    CloseConnection();
    if (listener_ >= 0) ::close(listener_);
}

bool TcpHeadsetLink::Listen() {
    if (!rest_) {
        Log(5, nullptr, "%s : Failed to allocate memory for packet buffer!", name_);
        return false;
    }
    if (::listen(listener_, 5) != 0) {
        Log(5, nullptr, "%s : Failed to listen on socket! (%d)", name_, errno);
        return false;
    }
    // The listener is polled between frames once the first headset is in; waiting is done with
    // poll, so accept itself never blocks.
    if (!SetNonBlocking(listener_)) {
        Log(5, nullptr, "%s : Failed to listen on socket! (%d)", name_, errno);
        return false;
    }
    return true;
}

void TcpHeadsetLink::SetHeadsetAddress(const char* ip) {
    in_addr address{};
    // A failed parse leaves the address zero and headsetKnown_ false. The new value affects later
    // accepts only; a connection already adopted stays.
    headsetKnown_ = ip && ::inet_pton(AF_INET, ip, &address) == 1;
    headset_ = address;
}

bool TcpHeadsetLink::Acceptable(const sockaddr_in& peer) const {
    return !headsetKnown_ || IsLoopback(peer.sin_addr) || peer.sin_addr.s_addr == headset_.s_addr;
}

int TcpHeadsetLink::AcceptOne(bool wait) {
    for (;;) {
        if (wait) {
            pollfd p{listener_, POLLIN, 0};
            const int ready = ::poll(&p, 1, -1);
            if (ready < 0 && errno != EINTR) {
                Log(5, nullptr, "%s : Failed to accept incoming connection on socket! (%d)", name_, errno);
                return -1;
            }
            // An interrupted poll comes back here and starts again.
            if (ready <= 0) continue;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int connection = ::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
        if (connection < 0) {
            // ECONNABORTED means this peer gave up while queued; the next one may still be good.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A connection that poll announced can vanish before accept takes it, so a waiting
                // caller returns to poll instead of failing.
                if (wait) continue;
                return -1;
            }
            Log(5, nullptr, "%s : Failed to accept incoming connection on socket! (%d)", name_, errno);
            return -1;
        }
        if (Acceptable(peer)) return connection;
        if (refusedLines_.due()) {
            char from[INET_ADDRSTRLEN], headset[INET_ADDRSTRLEN];
            Log(5, nullptr, "%s : refused a connection from %s: the headset is %s (%llu refused)", name_,
                AddressText(peer.sin_addr, from, sizeof from), AddressText(headset_, headset, sizeof headset),
                static_cast<unsigned long long>(refusedLines_.count()));
        }
        ::close(connection);
        // Refused: a waiting caller waits on; a poll looks at the next one in the queue.
    }
}

void TcpHeadsetLink::Adopt(int connection) {
    // Closing first also clears the stored remainder; half a packet of the old stream sent on the
    // new one would break its framing.
    CloseConnection();
    // The stream never receives: the time-out bounds a read on the connection, never the wait
    // for one (on the listener it would end accept after 100 ms).
    const timeval receiveTimeout{0, 100000};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    SetNonBlocking(connection);
    connection_ = connection;
    droppedLines_.reset();
    noConnectionLines_.reset();
    Log(5, nullptr, "%s : Accepted incoming connection", name_);
}

bool TcpHeadsetLink::WaitForHeadset() {
    const int connection = AcceptOne(true);
    if (connection < 0) return false;
    Adopt(connection);
    return true;
}

bool TcpHeadsetLink::TakeNewConnection() {
    if (listener_ < 0) return false;
    // The newest connection wins: a headset that connects again has given up on the old one.
    int newest = -1;
    // Empties the queue: with A, B and C waiting, A and B are closed and C is kept. AcceptOne
    // gives -1 once nothing is left, which ends the loop.
    for (int connection; (connection = AcceptOne(false)) >= 0;) {
        if (newest >= 0) ::close(newest);
        newest = connection;
    }
    // Nothing new arrived, so the present connection and its remainder stay untouched.
    if (newest < 0) return false;
    Adopt(newest);
    return true;
}

void TcpHeadsetLink::CloseConnection() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
    restOffset_ = restSize_ = 0;
}

// The error comes in as a value because the close below may overwrite errno.
void TcpHeadsetLink::Lost(int error) {
    CloseConnection();
    char message[128];
    Log(5, nullptr, "%s : the headset's connection is gone (errno %d: %.64s); waiting for it to connect again", name_,
        error, strerror_r(error, message, sizeof message));
}

// False has two meanings: the socket is full and the remainder waits, or the connection was lost.
// The caller tells them apart by connection_. If 60 of 100 bytes go out, restOffset_ moves up by
// 60 and restSize_ becomes 40.
bool TcpHeadsetLink::FlushRest() {
    while (restSize_ > 0) {
        const ssize_t n = ::send(connection_, rest_.get() + restOffset_, restSize_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            restOffset_ += static_cast<size_t>(n);
            restSize_ -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Lost(errno);
        return false;
    }
    return true;
}

TcpHeadsetLink::SendResult TcpHeadsetLink::Dropped() {
    if (droppedLines_.due())
        Log(5, nullptr, "%s : the headset does not read, dropping packets (%llu dropped)", name_,
            static_cast<unsigned long long>(droppedLines_.count()));
    return SendResult::kDropped;
}

TcpHeadsetLink::SendResult TcpHeadsetLink::Send(const uint8_t* packet, size_t size) {
    if (connection_ < 0) {
        if (noConnectionLines_.due())
            Log(5, nullptr, "%s : no headset connection, dropping packets (%llu dropped)", name_,
                static_cast<unsigned long long>(noConnectionLines_.count()));
        return SendResult::kNoConnection;
    }
    // This bound also guarantees that an unsent remainder fits rest_ in the copies below.
    if (size + kLengthBytes > capacity_) return Dropped();
    // No byte of the new packet has gone out yet, so dropping it cannot split a frame.
    if (!FlushRest()) return connection_ < 0 ? SendResult::kNoConnection : Dropped();
    // A size of 300 becomes the bytes 0x2C, 0x01.
    uint8_t length[kLengthBytes] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    // Both parts go in one call, without copying the packet; sendmsg only reads them, which makes
    // the const_cast harmless.
    iovec parts[2] = {{length, kLengthBytes}, {const_cast<uint8_t*>(packet), size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n;
    do {
        n = ::sendmsg(connection_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Lost(errno);
            return SendResult::kNoConnection;
        }
        // The kernel took nothing, so the stream still ends at a packet boundary.
        return Dropped();
    }
    const size_t total = kLengthBytes + size;
    const size_t sent = static_cast<size_t>(n);
    if (sent < total) {
        // The framing must stay whole: the rest goes before the next packet.
        restOffset_ = 0;
        restSize_ = total - sent;
        // The cut can fall inside the length bytes. With size 1000 and 1 byte sent, the second
        // length byte and all 1000 packet bytes are kept, 1001 in total. With 500 sent, fromLength
        // is 0, packetSent is 498 and the last 502 bytes are kept.
        const size_t fromLength = sent < kLengthBytes ? kLengthBytes - sent : 0;
        std::memcpy(rest_.get(), length + (kLengthBytes - fromLength), fromLength);
        const size_t packetSent = sent < kLengthBytes ? 0 : sent - kLengthBytes;
        std::memcpy(rest_.get() + fromLength, packet + packetSent, size - packetSent);
    }
    // A packet taken in part also counts as sent, since its remainder is now owned by the link.
    return SendResult::kSent;
}

}  // namespace HLX
