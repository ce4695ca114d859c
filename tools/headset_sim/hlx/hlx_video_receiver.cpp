/*
 * Receives both eyes' video on one thread per eye, from a UDP socket or a TCP connection. Either
 * loop hands whole packets to HandleDatagram, where Record parses, reassembles, decodes and counts
 * them under that eye's mutex, and the waiting methods are then woken to look again. Callers see
 * the results as copies made by Snapshot. Stop joins the threads before it closes the UDP sockets;
 * the figures stay readable after that and add up over later runs.
 */
#include "hlx_video_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "access_unit_assembler.h"
#include "hlx_wire.h"
#include "udp_receive_socket.h"
#include "video_decoder.h"

namespace headset {
namespace {

// Bounds how long an idle loop takes to notice stop_: about 50 ms.
constexpr int kPollMs = 50;
// Above the largest UDP payload over IPv4, 65507 bytes, so recv does not cut a datagram short.
constexpr size_t kDatagramBytes = 65536;

}  // namespace

// Guarded as a whole by its mutex. The eye's receiving thread changes it in Record, while Snapshot
// copies the figures for other threads.
struct HlxVideoReceiver::Eye {
    mutable std::mutex mutex;
    HlxEyeFigures figures;
    AccessUnitAssembler assembler;
    VideoDecoder decoder;
    bool atFrameStart = true;    // the next packet begins a frame
    bool pastFirstUnit = false;  // a packet without the frame-start flag came in this frame
    bool haveSequence = false;
    uint16_t lastSequence = 0;
    uint16_t lastWrap = 0;
};

HlxVideoReceiver::HlxVideoReceiver() {
    eyes_[0] = std::make_unique<Eye>();
    eyes_[1] = std::make_unique<Eye>();
}

HlxVideoReceiver::~HlxVideoReceiver() {
    Stop();
}

// The settings and stop_ are written before the first thread exists, so the threads can read
// config_ without a lock.
bool HlxVideoReceiver::Start(const HlxReceiverConfig& config, std::string* error) {
    config_ = config;
    stop_ = false;
    if (config_.tcp) {
        for (int eye = 0; eye < 2; ++eye) threads_.emplace_back([this, eye] { TcpLoop(eye); });
        return true;
    }
    const uint16_t ports[2] = {config_.portLeft, config_.portRight};
    for (int eye = 0; eye < 2; ++eye) {
        const int s = OpenUdpReceiveSocket(config_.address, ports[eye], error);
        // When the second port fails, the first eye's thread is already running, so Stop has to
        // join it and close its socket.
        if (s < 0) {
            Stop();
            return false;
        }
        sockets_.push_back(s);
        threads_.emplace_back([this, s, eye] { UdpLoop(s, eye); });
    }
    return true;
}

// Joins before closing: a descriptor closed under a running loop could be reused for something
// else, which the loop would then read. A second call finds both lists empty.
void HlxVideoReceiver::Stop() {
    stop_ = true;
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    for (int s : sockets_) ::close(s);
    sockets_.clear();
}

// Record has released the eye's mutex before progressMutex_ is taken. The waiters hold
// progressMutex_ while they lock an eye, so holding the eye's mutex here as well could deadlock.
void HlxVideoReceiver::HandleDatagram(int eyeIndex, const uint8_t* data, size_t size) {
    Record(eyeIndex, data, size);
    // The waiters look at the figures under progressMutex_: taking it once here means none of
    // them can miss this change between its check and its wait.
    { std::lock_guard lock(progressMutex_); }
    progress_.notify_all();
}

void HlxVideoReceiver::Record(int eyeIndex, const uint8_t* data, size_t size) {
    Eye& eye = *eyes_[eyeIndex];
    std::lock_guard lock(eye.mutex);
    HlxEyeFigures& f = eye.figures;
    if (size == 0) {
        ++f.keepAlives;
        return;
    }
    ++f.stats.packets;
    // The packet points into data, which the loops reuse, so it is used up within this call. A
    // malformed one leaves the frame and sequence state as it was.
    const auto packet = ParseHlxPacket(data, size, config_.hevc);
    if (!packet) {
        ++f.stats.malformed;
        return;
    }
    f.stats.payloadType = kHlxPayloadType;
    // The plug-in sends every codec as payload type 96.
    f.stats.codec = config_.hevc ? "HEVC" : "H.264";
    // The flag is on every packet of a frame's first NAL unit (all its fragments, and the
    // parameter sets sent again before it), and on none after them.
    if (eye.atFrameStart ? !packet->FrameStart() : packet->FrameStart() && eye.pastFirstUnit) ++f.frameStartMismatches;
    // Uses atFrameStart before the next line replaces it. With flags 1, 1, 0, 1 in one frame it
    // stays false for two packets and turns true at the third, so the fourth is counted as a
    // mismatch.
    eye.pastFirstUnit = !eye.atFrameStart && (eye.pastFirstUnit || !packet->FrameStart());
    eye.atFrameStart = packet->view.marker;
    // The descriptor counts how often the 16-bit sequence number wrapped.
    if (eye.haveSequence) {
        // From 65535 to 0 the count must rise by one; from 7 to 9 it must stay. The cast lets the
        // count itself go from 65535 to 0.
        const bool wrapped = packet->view.sequence < eye.lastSequence;
        if (packet->WrapCount() != static_cast<uint16_t>(eye.lastWrap + (wrapped ? 1 : 0))) ++f.wrapMismatches;
    }
    eye.haveSequence = true;
    eye.lastSequence = packet->view.sequence;
    eye.lastWrap = packet->WrapCount();
    const AccessUnit* unit = eye.assembler.Add(packet->view);
    // Running totals, copied before the early return so that losses show even while no unit
    // completes.
    f.stats.lostPackets = eye.assembler.lost_packets();
    f.stats.damagedUnits = eye.assembler.damaged_units();
    if (!unit) return;
    ++f.stats.units;
    f.stats.keyFrames += unit->key;
    f.stats.keyPattern.push_back(unit->key);
    const auto result = eye.decoder.Decode(unit->data, unit->size, config_.hevc);
    f.stats.decoded += static_cast<uint64_t>(result.pictures);
    f.stats.decodeErrors += result.error;
    // Every packet of a frame carries the frame's metadata, this last one too.
    if (result.pictures > 0 && config_.poseLatencyMs)
        if (const auto latency = config_.poseLatencyMs(packet->metadata)) f.stats.latencyMs.push_back(*latency);
    if (result.width) {
        f.stats.width = result.width;
        f.stats.height = result.height;
    }
}

void HlxVideoReceiver::UdpLoop(int socket, int eye) {
    std::vector<uint8_t> datagram(kDatagramBytes);
    pollfd p{socket, POLLIN, 0};
    while (!stop_.load()) {
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(socket, datagram.data(), datagram.size(), 0);
        // Zero bytes is an empty datagram, a keep-alive, and is passed on.
        if (n >= 0) HandleDatagram(eye, datagram.data(), static_cast<size_t>(n));
    }
}

void HlxVideoReceiver::TcpLoop(int eye) {
    const uint16_t port = eye == 0 ? config_.portLeft : config_.portRight;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, config_.address.c_str(), &a.sin_addr) != 1) return;
    // The PC listens only once its stream exists: retry until it does.
    int s = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.connectTimeoutMs);
    while (!stop_.load() && std::chrono::steady_clock::now() < end) {
        s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
        ::close(s);
        s = -1;
        // poll ignores a negative descriptor, so this is just a pause of 10 ms.
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 10);
    }
    if (s < 0) return;
    // Holds the longest packet, 2 + 65535 bytes, with a byte to spare, so recv is never asked for
    // zero bytes, whose result of 0 would look like a closed connection.
    std::vector<uint8_t> buffer(2 + 65536);
    size_t have = 0;
    pollfd p{s, POLLIN, 0};
    while (!stop_.load()) {
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(s, buffer.data() + have, buffer.size() - have, 0);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        // Every packet is preceded by its length, least significant byte first.
        size_t at = 0;
        while (have - at >= 2) {
            const size_t length = buffer[at] | (buffer[at + 1] << 8);
            // The rest is still to come. With 1500 bytes held, a first length of 1000 and a longer
            // second packet, one packet is handled and 498 bytes move to the front.
            if (have - at < 2 + length) break;
            HandleDatagram(eye, buffer.data() + at + 2, length);
            at += 2 + length;
        }
        std::copy(buffer.begin() + static_cast<long>(at), buffer.begin() + static_cast<long>(have), buffer.begin());
        have -= at;
    }
    ::close(s);
}

HlxEyeFigures HlxVideoReceiver::Snapshot(int eye) const {
    std::lock_guard lock(eyes_[eye]->mutex);
    return eyes_[eye]->figures;
}

// wait_for tests the condition first, so a count already reached returns at once. The slower eye
// decides.
bool HlxVideoReceiver::WaitForDecoded(uint64_t frames, int timeoutMs) const {
    std::unique_lock lock(progressMutex_);
    return progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return Snapshot(0).stats.decoded >= frames && Snapshot(1).stats.decoded >= frames;
    });
}

bool HlxVideoReceiver::WaitForUnits(uint64_t units, int timeoutMs) const {
    std::unique_lock lock(progressMutex_);
    return progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return Snapshot(0).stats.units >= units && Snapshot(1).stats.units >= units; });
}

bool HlxVideoReceiver::WaitForKeepAlives(int eye, uint64_t count, int timeoutMs) const {
    std::unique_lock lock(progressMutex_);
    return progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return Snapshot(eye).keepAlives >= count; });
}

std::string FormatHlxEyeReport(const char* name, const HlxEyeFigures& eye) {
    std::string report = FormatEyeReport(name, eye.stats);
    char line[200];
    std::snprintf(line, sizeof line, "  keep-alives %llu, frame-start flags wrong %llu, wrap counts wrong %llu\n",
                  static_cast<unsigned long long>(eye.keepAlives),
                  static_cast<unsigned long long>(eye.frameStartMismatches),
                  static_cast<unsigned long long>(eye.wrapMismatches));
    return report + line;
}

}  // namespace headset
