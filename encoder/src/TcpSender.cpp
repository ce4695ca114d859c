/*
 * Writes frames to a TCP connection as NAL units, each behind its own header, and reopens a broken
 * connection from a background thread. SendFrame splits the frame and SendNal writes each unit
 * under socketMutex_; a failed write clears connected_ and leaves a request for ReconnectThread.
 * New sockets come in through Adopt, which raises the connection number, so a caller can tie a
 * frame to the connection it was checked against. Connect has to come first, because it stores the
 * destination and starts the thread without which reconnect requests are ignored.
 */
#include "TcpSender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "FrameUnits.h"
#include "FramecastLog.h"
#include "Ipv4Address.h"
#include "plat/clock.h"
#include "plat/thread.h"

namespace framecast {
namespace {

std::mutex g_instancesMutex;
// Plain pointers: nothing destroys them behind the library's unload, which frees them.
TcpSender* g_senders[2] = {};

// Ten milliseconds; SendNal logs a slower write as a multiple of this, so 25 ms prints as 2.5.
constexpr int64_t kSlowSendNs = 10'000'000;

void CloseQuietly(int& socket) {
    if (socket >= 0) ::close(socket);
    socket = -1;
}

// A blocking connect could hang far longer than timeoutMs, so the socket is non-blocking for the
// attempt and gets its old flags back afterwards. The send time-out relies on that return to
// blocking mode.
bool ConnectWithin(int socket, const sockaddr_in& destination, uint32_t timeoutMs) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(socket, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{socket, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(timeoutMs));
        if (ready == 1) {
            // A refused connection wakes the poll as well, so only SO_ERROR tells success from
            // failure.
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &len);
            rc = error == 0 ? 0 : -1;
            errno = error;
        } else {
            if (ready == 0) errno = ETIMEDOUT;
            rc = -1;
        }
    }
    ::fcntl(socket, F_SETFL, flags);
    return rc == 0;
}

}  // namespace

TcpSender::TcpSender(uint32_t eye) : eye_(eye) {}

// The thread is joined before the socket is closed; otherwise it could still adopt a new socket
// that nobody would close.
TcpSender::~TcpSender() {
    StopReconnectThread();
    std::lock_guard lock(socketMutex_);
    CloseQuietly(socket_);
}

TcpSender& TcpSender::Instance(uint32_t eye) {
    std::lock_guard lock(g_instancesMutex);
    auto& slot = g_senders[eye == 0 ? 0 : 1];
    if (!slot) slot = new TcpSender(eye == 0 ? 0 : 1);
    return *slot;
}

// References handed out by Instance dangle after this, so no send thread may still be using one. A
// later Instance call makes a new sender.
void TcpSender::ReleaseInstances() {
    std::lock_guard lock(g_instancesMutex);
    for (auto*& sender : g_senders) {
        delete sender;
        sender = nullptr;
    }
}

// Returns the connected socket, -1 when none could be made (already logged here), or -2 when the
// connection failed, which the callers log in their own words.
int TcpSender::OpenConnectedSocket(const sockaddr_in& destination) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        LogText(6,
                "Socket failed\xEF\xBC\x8C"
                "Exit!");
        return -1;
    }
    int bufferBytes = kSendBufferBytes;
    int on = 1;
    linger noLinger{0, 0};
    // The time-out is split into seconds and microseconds: 1500 ms becomes 1 s and 500,000 us.
    timeval sendTimeout{static_cast<time_t>(sendTimeoutMs_ / 1000),
                        static_cast<suseconds_t>((sendTimeoutMs_ % 1000) * 1000)};
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    // A headset that stops reading turns into a socket error and a reconnect
    // instead of a send thread blocked for good.
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    if (!ConnectWithin(s, destination, connectTimeoutMs_)) {
        ::close(s);
        return -2;
    }
    return s;
}

// The reconnect thread starts before anything can fail, so after a failed first attempt later
// sends can still get the connection opened. With an unusable address hasDestination_ is false and
// Reconnect gives up at once.
bool TcpSender::Connect(const char* ip, uint16_t port) {
    StartReconnectThread();
    const auto address = ParseDestinationIpv4(ip);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    {
        std::lock_guard lock(socketMutex_);
        connected_.store(false, std::memory_order_release);
        CloseQuietly(socket_);
        hasDestination_ = address.has_value();
        if (address) destination.sin_addr.s_addr = *address;
        destination_ = destination;
    }
    if (!address) {
        LogText(6,
                "connect failed\xEF\xBC\x8C"
                "Exit!");
        return false;
    }
    // Runs without socketMutex_, as it can take the whole connect time-out. Senders meanwhile find
    // connected_ false and return instead of blocking.
    const int s = OpenConnectedSocket(destination);
    if (s < 0) {
        if (s == -2)
            LogText(6,
                    "connect failed\xEF\xBC\x8C"
                    "Exit!");
        return false;
    }
    Adopt(s);
    return true;
}

void TcpSender::Adopt(int socket) {
    std::lock_guard lock(socketMutex_);
    // Connect and the reconnect thread can each open a socket at the same time; the last one
    // adopted replaces the other, which is closed here.
    CloseQuietly(socket_);
    socket_ = socket;
    // Raised before connected_ turns true, so a new connection is not announced under the old
    // number.
    connection_.fetch_add(1, std::memory_order_acq_rel);
    connected_.store(true, std::memory_order_release);
}

int TcpSender::Reconnect() {
    sockaddr_in destination;
    {
        std::lock_guard lock(socketMutex_);
        connected_.store(false, std::memory_order_release);
        CloseQuietly(socket_);
        if (!hasDestination_) return 0;
        destination = destination_;
    }
    plat::sleep_ms(5);
    const int s = OpenConnectedSocket(destination);
    if (s < 0) {
        if (s == -2) LogText(6, "connect" + std::to_string(eye_) + "failed");
        return 0;
    }
    Adopt(s);
    LogText(6, "connect" + std::to_string(eye_) + "success");
    return 1;
}

// Changes the parts array as it goes. With parts of 80 and 1000 bytes and a first write of 300,
// the first part is skipped, the second moves on by 220 and 780 bytes remain.
bool TcpSender::WriteAll(int socket, iovec* parts, int count) {
    while (count > 0) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error instead of a SIGPIPE
        // that could end the process.
        const ssize_t written = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;  // errno says why; a time-out shows as EAGAIN
        }
        // A short write: move past what went out and send the rest.
        size_t done = static_cast<size_t>(written);
        while (count > 0 && done >= parts->iov_len) {
            done -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + done;
            parts->iov_len -= done;
        }
    }
    return true;
}

// Returns the bytes written including the header, 0 when the unit was skipped, or -1 with errno
// set when the socket was gone or the write failed.
int TcpSender::SendNal(const uint8_t* unit, size_t n, const PoseHeader& header, uint8_t payloadType, uint8_t flag,
                       uint64_t onlyOnConnection) {
    if (!connected()) {
        RequestReconnect();
        return 0;
    }
    // The header carries the length as a signed 32-bit number, which sets the upper limit.
    if (unit == nullptr || n == 0 || n > static_cast<size_t>(INT32_MAX)) return 0;
    TcpFrameHeader frame{static_cast<int32_t>(n), payloadType, flag, header};
    // The header and the unit leave in one gathered write, so no unit is too
    // large for a buffer and nothing is copied.
    iovec parts[2] = {{&frame, sizeof frame}, {const_cast<uint8_t*>(unit), n}};
    const int64_t start = plat::now_ns();
    bool ok;
    {
        std::lock_guard lock(socketMutex_);
        // Tested again under the lock, because the socket may have been closed or replaced since
        // the first test.
        if (socket_ < 0 || !connected()) {
            ok = false;
            errno = ENOTCONN;
        } else if (onlyOnConnection != kAnyConnection && onlyOnConnection != connection()) {
            return 0;  // a newer connection: the headset could not use this unit
        } else {
            ok = WriteAll(socket_, parts, 2);
        }
    }
    // Saved at once, since the clock and logging calls below may overwrite errno, which SendFrame
    // prints after a failure.
    const int error = errno;
    const int64_t took = plat::now_ns() - start;
    if (took > kSlowSendNs) {
        char line[64];
        std::snprintf(line, sizeof line, "send too big :%f", static_cast<double>(took) / kSlowSendNs);
        LogText(6, line);
    }
    if (!ok) {
        errno = error;
        return -1;
    }
    return static_cast<int>(sizeof frame + n);
}

bool TcpSender::SendFrame(const uint8_t* data, size_t size, bool isH264, const PoseHeader& header, uint8_t flag,
                          uint64_t onlyOnConnection) {
    if (size == 0) return true;
    const FrameUnitRules rules{isH264, shortStartCodes_};
    if (const char* reason = FrameRejectReason(data, size, rules)) {
        LogText(2, std::string("tcp frame dropped: ") + reason);
        return false;
    }
    const uint8_t payloadType = isH264 ? 96 : 98;
    bool allSent = true;
    // Held for the whole frame, so two eyes sharing this connection cannot mix their units within
    // a frame.
    std::lock_guard frameLock(frameMutex_);
    ForEachFrameUnit(data, size, rules, [&](const uint8_t* unit, size_t length, bool) {
        if (!allSent) return;  // the rest of a frame that lost its connection is dropped
        const int rc = SendNal(unit, length, header, payloadType, flag, onlyOnConnection);
        if (rc < 0) {
            LogText(6, "SOCKET_ERROR " + std::to_string(errno));
            // A failed write may have left part of a unit in the stream, and the receiver could
            // not find the next header after it. The connection is therefore given up, not reused.
            connected_.store(false, std::memory_order_release);
            RequestReconnect();
            allSent = false;
        } else if (rc == 0) {
            // No request is needed here: SendNal has already made one if the connection was down,
            // and a newer connection needs none.
            allSent = false;
        }
    });
    return allSent;
}

// Only leaves a flag, so the send thread never waits for a connect. Requests made while one is
// pending merge into it.
void TcpSender::RequestReconnect() {
    {
        std::lock_guard lock(mailboxMutex_);
        if (reconnectPending_ || !reconnectThread_.joinable()) return;
        reconnectPending_ = true;
    }
    mailbox_.notify_one();
}

void TcpSender::StartReconnectThread() {
    std::lock_guard threadLock(threadMutex_);
    if (reconnectThread_.joinable()) return;
    std::lock_guard lock(mailboxMutex_);
    // Cleared so that a thread started after an earlier stop does not quit at once.
    quit_ = false;
    reconnectPending_ = false;
    reconnectThread_ = std::thread([this] {
        plat::set_current_thread_name("TcpReconnect");
        ReconnectThread();
    });
}

void TcpSender::StopReconnectThread() {
    std::lock_guard threadLock(threadMutex_);
    if (!reconnectThread_.joinable()) return;
    {
        std::lock_guard lock(mailboxMutex_);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep. The mutex is released before the join because the thread needs it to
        // wake and leave.
        quit_ = true;
    }
    mailbox_.notify_one();
    reconnectThread_.join();
}

void TcpSender::ReconnectThread() {
    std::unique_lock lock(mailboxMutex_);
    for (;;) {
        mailbox_.wait(lock, [this] { return quit_ || reconnectPending_; });
        if (quit_) return;
        // Unlocked during the attempt, so RequestReconnect and a stop request can get the mutex
        // while a connect is in progress.
        lock.unlock();
        // A request can be out of date by now: if Connect has succeeded meanwhile, the working
        // socket is left alone.
        const bool failed = !connected() && Reconnect() == 0;
        lock.lock();
        // Back off before the next attempt; requests meanwhile stay coalesced.
        // A stop during the pause ends the thread.
        if (failed && mailbox_.wait_for(lock, std::chrono::milliseconds(kRetryBackoffMs), [this] { return quit_; }))
            return;
        // Cleared only after the attempt and any pause, so requests made during them start no
        // second attempt. If the connection is still down, the next send asks again.
        reconnectPending_ = false;
    }
}

}  // namespace framecast
