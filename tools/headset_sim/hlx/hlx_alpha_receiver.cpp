/*
 * Counts the alpha frames of two eyes, with one socket and one thread for each. UdpLoop passes
 * every datagram to HandleDatagram, which parses the packet, feeds it to that eye's assembler and
 * checks each unit that comes out with ParseAlphaFrame. An eye's assembler and figures share a
 * mutex of their own, so the two threads do not block each other while parsing. progressMutex_
 * guards no figures; it only pairs with the condition variable on which WaitForFrames sleeps.
 */
#include "hlx_alpha_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "access_unit_assembler.h"
#include "hlx_alpha.h"
#include "hlx_wire.h"
#include "udp_receive_socket.h"

namespace headset {
namespace {

constexpr int kPollMs = 50;
constexpr size_t kDatagramBytes = 65536;

}  // namespace

// The mutex covers both other members: figures is read by Snapshot from other threads while the
// eye's receive thread updates it.
struct HlxAlphaReceiver::Eye {
    mutable std::mutex mutex;
    HlxAlphaFigures figures;
    AccessUnitAssembler assembler;
};

HlxAlphaReceiver::HlxAlphaReceiver() {
    eyes_[0] = std::make_unique<Eye>();
    eyes_[1] = std::make_unique<Eye>();
}

HlxAlphaReceiver::~HlxAlphaReceiver() {
    Stop();
}

bool HlxAlphaReceiver::Start(const std::string& address, uint16_t portLeft, uint16_t portRight, std::string* error) {
    stop_ = false;
    const uint16_t ports[2] = {portLeft, portRight};
    for (int eye = 0; eye < 2; ++eye) {
        // If the second port fails, Stop() also ends the first eye's thread and closes its socket,
        // so a failed start leaves nothing running.
        const int s = OpenUdpReceiveSocket(address, ports[eye], error);
        if (s < 0) {
            Stop();
            return false;
        }
        sockets_.push_back(s);
        // The socket is captured by value, so the thread never reads sockets_, which the next turn
        // of this loop may reallocate.
        threads_.emplace_back([this, s, eye] { UdpLoop(s, eye); });
    }
    return true;
}

void HlxAlphaReceiver::Stop() {
    stop_ = true;
    // Joined before the sockets are closed, so no thread polls a descriptor that is closed or
    // already reused.
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    for (int s : sockets_) ::close(s);
    sockets_.clear();
}

void HlxAlphaReceiver::HandleDatagram(int eyeIndex, const uint8_t* data, size_t size) {
    if (eyeIndex < 0 || eyeIndex > 1) return;
    {
        Eye& eye = *eyes_[eyeIndex];
        std::lock_guard lock(eye.mutex);
        HlxAlphaFigures& f = eye.figures;
        if (size == 0) {
            ++f.keepAlives;
        } else {
            ++f.packets;
            // The alpha slices are sent as H.264 units.
            const auto packet = ParseHlxPacket(data, size, false);
            if (!packet) {
                ++f.malformedPackets;
            } else if (const AccessUnit* unit = eye.assembler.Add(packet->view)) {
                if (const auto frame = ParseAlphaFrame(unit->data, unit->size)) {
                    ++f.frames;
                    f.keyFrames += frame->key;
                    for (const auto& slice : frame->slices) f.payloadBytes += slice.payloadBytes;
                } else {
                    ++f.malformedFrames;
                }
            }
            // The assembler keeps a running total, so this is assigned and not added.
            f.lostPackets = eye.assembler.lost_packets();
        }
    }
    // The waiters look at the figures under progressMutex_: taking it once here means none of
    // them can miss this change between its check and its wait.
    { std::lock_guard lock(progressMutex_); }
    progress_.notify_all();
}

void HlxAlphaReceiver::UdpLoop(int socket, int eye) {
    std::vector<uint8_t> datagram(kDatagramBytes);
    pollfd p{socket, POLLIN, 0};
    while (!stop_.load()) {
        // A time-out leads back to the stop check, so Stop() waits about 50 ms at most for an idle
        // thread.
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(socket, datagram.data(), datagram.size(), 0);
        if (n >= 0) HandleDatagram(eye, datagram.data(), static_cast<size_t>(n));
    }
}

// Copies under the lock, so the figures belong together. The index is not checked and must be 0 or
// 1.
HlxAlphaFigures HlxAlphaReceiver::Snapshot(int eye) const {
    std::lock_guard lock(eyes_[eye]->mutex);
    return eyes_[eye]->figures;
}

bool HlxAlphaReceiver::WaitForFrames(uint64_t frames, int timeoutMs) const {
    std::unique_lock lock(progressMutex_);
    // Snapshot takes an eye's mutex while progressMutex_ is held. HandleDatagram releases the
    // eye's mutex before it takes progressMutex_, so the two orders cannot deadlock.
    return progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return Snapshot(0).frames >= frames && Snapshot(1).frames >= frames; });
}

std::string FormatHlxAlphaReport(const char* name, const HlxAlphaFigures& eye) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "alpha %s: %llu frames (%llu key), %llu payload bytes, %llu packets, %llu keep-alives, "
                  "%llu lost, %llu malformed packets, %llu malformed frames\n",
                  name, static_cast<unsigned long long>(eye.frames), static_cast<unsigned long long>(eye.keyFrames),
                  static_cast<unsigned long long>(eye.payloadBytes), static_cast<unsigned long long>(eye.packets),
                  static_cast<unsigned long long>(eye.keepAlives), static_cast<unsigned long long>(eye.lostPackets),
                  static_cast<unsigned long long>(eye.malformedPackets),
                  static_cast<unsigned long long>(eye.malformedFrames));
    return line;
}

}  // namespace headset
