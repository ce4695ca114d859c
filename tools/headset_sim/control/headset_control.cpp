/*
 * Plays the headset's end of the control link over one UDP socket. start() opens the socket and
 * launches a receiver thread, which turns each packet into a Datagram and passes it to handle();
 * that records it, wakes waiting callers and may reply with the stored status. Sends leave through
 * the same socket, to the configured PC address or else to the last announcer. mutex_ guards the
 * records, the status and the observer, while the thread's descriptors are opened before it starts
 * and closed after it is joined.
 */
#include "headset_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace headset_control {

namespace {

std::string dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Reads errno, so it has to run before stop(), whose close calls may overwrite the cause.
void set_error(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::generic_category().message(errno);
}

}  // namespace

HeadsetControl::~HeadsetControl() {
    stop();
}

// Stops a running receiver first, so it can be called again with other options. Records, counters
// and the last announcer carry over from the earlier run.
bool HeadsetControl::start(const Options& options, std::string* error) {
    stop();
    options_ = options;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        set_error(error, "socket");
        return false;
    }
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    if (inet_pton(AF_INET, options.bind_address.c_str(), &local.sin_addr) != 1) {
        // inet_pton returns 0 for malformed text without setting errno, so the message would
        // otherwise show a stale error.
        errno = EINVAL;
        set_error(error, "bad bind address " + options.bind_address);
        stop();
        return false;
    }
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        set_error(error, "bind " + options.bind_address + ":" + std::to_string(options.port));
        stop();
        return false;
    }
    // With port 0 the system picks a free port, and only the socket can tell which one it is.
    socklen_t length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    bound_port_ = ntohs(local.sin_port);
    if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        set_error(error, "pipe");
        stop();
        return false;
    }
    receiver_ = std::thread([this] { receive_loop(); });
    return true;
}

// Wakes the poll through the pipe and joins before closing, so the receiver can't poll a closed or
// reused descriptor. It must not be called from the observer, which runs on the receiver thread
// and would be joining itself.
void HeadsetControl::stop() {
    if (receiver_.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_pipe_[1], &wake, 1);
        receiver_.join();
    }
    for (int* fd : {&socket_, &wake_pipe_[0], &wake_pipe_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    bound_port_ = 0;
}

void HeadsetControl::receive_loop() {
    // Larger than the biggest UDP payload, so no datagram is cut short.
    uint8_t buffer[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the socket, so a stop takes effect even while packets are still queued.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;

        sockaddr_in from{};
        iovec io{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // A packet that poll reported can still be dropped before it is read, for example on a bad
        // checksum. A blocking read would then hang where the wake pipe can't reach it.
        const ssize_t n = ::recvmsg(socket_, &message, MSG_DONTWAIT);
        if (n < 0) continue;

        Datagram datagram;
        datagram.received_at = std::chrono::steady_clock::now();
        datagram.data.assign(buffer, buffer + n);
        datagram.from_address = dotted(from.sin_addr);
        datagram.from_port = ntohs(from.sin_port);
        // The packet information holds the destination address from the IP header, which tells a
        // broadcast from a direct send even when the socket is bound to all addresses.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                datagram.to_address = dotted(info.ipi_addr);
            }
        }
        handle(datagram);
    }
}

// Records under the lock, but replies and calls the observer after releasing it, because
// send_status() takes mutex_ itself and an observer may call members that do. The announcer is
// stored before the reply, which may need it as its destination. Datagrams that neither decoder
// accepts still go into received_.
void HeadsetControl::handle(const Datagram& datagram) {
    std::function<void(const Datagram&)> observer;
    bool answer = false;
    {
        std::lock_guard lock(mutex_);
        if (auto announcement = decode_announcement(datagram.data)) {
            announcements_.push_back({*announcement, datagram});
            last_announcer_ = datagram.from_address;
            answer = options_.answer_announcements;
        } else if (auto bitrate = decode_bitrate(datagram.data)) {
            bitrates_.push_back({*bitrate, datagram});
        }
        received_.push_back(datagram);
        observer = observer_;
    }
    changed_.notify_all();
    if (answer) send_status();
    if (observer) observer(datagram);
}

void HeadsetControl::set_status(const Status& status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

bool HeadsetControl::send_status() {
    Status status;
    {
        std::lock_guard lock(mutex_);
        status = status_;
    }
    return send_status_frame(encode_status(status));
}

bool HeadsetControl::send_status(const Status& status) {
    set_status(status);
    return send_status_frame(encode_status(status));
}

// Counts a status only once the socket has taken the whole frame. Frames sent through send_raw()
// are not counted, even if they hold a status.
bool HeadsetControl::send_status_frame(const Bytes& frame) {
    if (!send_to_pc(frame)) return false;
    {
        std::lock_guard lock(mutex_);
        ++statuses_sent_;
    }
    changed_.notify_all();
    return true;
}

size_t HeadsetControl::statuses_sent() const {
    std::lock_guard lock(mutex_);
    return statuses_sent_;
}

bool HeadsetControl::send_stream_request(uint8_t type) {
    return send_to_pc(encode_stream_request(type));
}

bool HeadsetControl::send_bandwidth_test(bool start) {
    return send_to_pc(encode_bandwidth_test(start));
}

bool HeadsetControl::send_raw(const Bytes& frame) {
    return send_to_pc(frame);
}

// Returns false when no PC address is configured and no announcement has arrived yet. True means
// only that the system took the datagram, as UDP does not confirm delivery.
bool HeadsetControl::send_to_pc(const Bytes& frame) {
    std::string address;
    {
        std::lock_guard lock(mutex_);
        address = options_.pc_address.empty() ? last_announcer_ : options_.pc_address;
    }
    if (socket_ < 0 || address.empty()) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options_.pc_port);
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
    return ::sendto(socket_, frame.data(), frame.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(frame.size());
}

// Returns a copy, so the caller can go through it while the receiver thread keeps appending.
std::vector<Datagram> HeadsetControl::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<ReceivedAnnouncement> HeadsetControl::announcements() const {
    std::lock_guard lock(mutex_);
    return announcements_;
}

std::vector<ReceivedBitrate> HeadsetControl::bitrates() const {
    std::lock_guard lock(mutex_);
    return bitrates_;
}

// Calls done with mutex_ held, so done may read the record lists directly but must not call the
// locking getters. A condition that already holds returns true at once; on timeout the result is
// done's last answer.
bool HeadsetControl::wait_until(const std::function<bool()>& done, int timeout_ms) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

// The count is the total since the last clear(), not the number of new arrivals: with two
// recorded, waiting for the next one takes a count of 3.
bool HeadsetControl::wait_for_announcements(size_t count, int timeout_ms) const {
    return wait_until([&] { return announcements_.size() >= count; }, timeout_ms);
}

bool HeadsetControl::wait_for_bitrates(size_t count, int timeout_ms) const {
    return wait_until([&] { return bitrates_.size() >= count; }, timeout_ms);
}

// Keeps the last announcer and the count of sent statuses, so sending still works afterwards.
void HeadsetControl::clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
    announcements_.clear();
    bitrates_.clear();
}

// handle() works on its own copy, so a replaced observer may still be called for a datagram in
// progress after this returns.
void HeadsetControl::set_observer(std::function<void(const Datagram&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace headset_control
