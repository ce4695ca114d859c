/*
 * Each opened port gets a thread that polls its socket, feeds what arrives to an eye's assembler
 * and passes finished units to HandleUnit, which decodes them on that same thread. HandleUnit then
 * records the figures, checks the pose and wakes WaitForDecoded. Statistics are shared with
 * callers under the eye's mutex, while decoding has a lock of its own. Stop raises a flag the
 * loops look at between polls, joins them and only then closes the sockets.
 */
#include "video_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "access_unit_assembler.h"
#include "plat/clock.h"
#include "tcp_frame_reader.h"
#include "video_decoder.h"

namespace headset {
namespace {

// Bounds how long an idle loop sleeps before it looks at stop_ again, and so how long Stop waits
// for it.
constexpr int kPollMs = 50;
constexpr size_t kDatagramBytes = 2048;
constexpr size_t kSampleReserve = 1 << 16;

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Returns a bound socket, already listening for SOCK_STREAM, which the caller must close. On
// failure it returns -1 with nothing left open and writes to error, which must not be null.
int OpenSocket(int type, const std::string& address, uint16_t port, std::string* error) {
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = "socket: error " + std::to_string(errno);
        return -1;
    }
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (type == SOCK_DGRAM) {
        // The receiving thread also decodes, so packets have to queue in the kernel meanwhile. The
        // kernel may grant less than the 8 MiB asked for.
        int bytes = 8 * 1024 * 1024;
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        *error = "not an IPv4 address: " + address;
        ::close(s);
        return -1;
    }
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (type == SOCK_STREAM && ::listen(s, 4) != 0)) {
        *error = address + ":" + std::to_string(port) + ": error " + std::to_string(errno);
        ::close(s);
        return -1;
    }
    return s;
}

}  // namespace

// The first mutex covers the statistics and both assemblers, decodeMutex the decoder and the dump
// file. HandleUnit takes them one after the other, never nested.
struct VideoReceiver::Eye {
    mutable std::mutex mutex;
    std::mutex decodeMutex;
    EyeStatistics stats;
    AccessUnitAssembler rtp;
    TcpUnitAssembler tcp;
    VideoDecoder decoder;
    std::FILE* dump = nullptr;
    ~Eye() {
        if (dump) std::fclose(dump);
    }
    Eye() {
        stats.keyPattern.reserve(kSampleReserve);
        stats.poseSequences.reserve(kSampleReserve);
        stats.latencyMs.reserve(kSampleReserve);
        stats.sendLatencyMs.reserve(kSampleReserve);
    }
};

VideoReceiver::VideoReceiver() {
    eyes_[0] = std::make_unique<Eye>();
    eyes_[1] = std::make_unique<Eye>();
}

VideoReceiver::~VideoReceiver() {
    Stop();
}

bool VideoReceiver::Start(const ReceiverConfig& config, std::string* error) {
    config_ = config;
    stop_ = false;
    std::string ignored;
    if (error == nullptr) error = &ignored;
    const bool udp = config.transport == ReceiverConfig::Transport::Udp;
    // A shared TCP connection needs just the left port. UDP, or TCP with tcpPerEye, opens both.
    const int ports = udp || config.tcpPerEye ? 2 : 1;
    if (!config.dumpPrefix.empty()) {
        for (int eye = 0; eye < 2; ++eye) {
            const std::string path = config.dumpPrefix + (eye == 0 ? "left" : "right");
            eyes_[eye]->dump = std::fopen(path.c_str(), "wb");
            if (eyes_[eye]->dump == nullptr) {
                *error = "cannot write " + path;
                return false;
            }
        }
    }
    // Sockets are opened before any thread starts, so when the right port fails Stop has just the
    // left socket to close and no loop to end.
    for (int eye = 0; eye < ports; ++eye) {
        const int s = OpenSocket(udp ? SOCK_DGRAM : SOCK_STREAM, config.address,
                                 eye == 0 ? config.portLeft : config.portRight, error);
        if (s < 0) {
            Stop();
            return false;
        }
        sockets_.push_back(s);
    }
    for (int eye = 0; eye < ports; ++eye) {
        const int s = sockets_[static_cast<size_t>(eye)];
        if (udp)
            threads_.emplace_back([this, s, eye] { UdpLoop(s, eye); });
        else
            threads_.emplace_back([this, s, eye] { TcpLoop(s, eye); });
    }
    return true;
}

// The join has to come before the close: a closed descriptor number can be reused by the process
// while a loop still polls it. Calling this again is harmless, as both lists are empty by then.
void VideoReceiver::Stop() {
    stop_ = true;
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    for (int s : sockets_) ::close(s);
    sockets_.clear();
    for (auto& eye : eyes_)
        if (eye->dump) std::fflush(eye->dump);
}

EyeStatistics VideoReceiver::Snapshot(int eye) const {
    const Eye& e = *eyes_[eye == 0 ? 0 : 1];
    std::lock_guard lock(e.mutex);
    return e.stats;
}

uint64_t VideoReceiver::DecodedCount(int eye) const {
    const Eye& e = *eyes_[eye == 0 ? 0 : 1];
    std::lock_guard lock(e.mutex);
    return e.stats.decoded;
}

bool VideoReceiver::WaitForDecoded(uint64_t frames, int timeoutMs) const {
    // The predicate takes each eye's mutex while progressMutex_ is held. Code holding an eye's
    // mutex must therefore not take progressMutex_, or the two orders could deadlock.
    std::unique_lock lock(progressMutex_);
    return progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return DecodedCount(0) >= frames && DecodedCount(1) >= frames; });
}

void VideoReceiver::UdpLoop(int socket, int eyeIndex) {
    Eye& eye = *eyes_[eyeIndex];
    uint8_t datagram[kDatagramBytes];
    pollfd p{socket, POLLIN, 0};
    while (!stop_.load()) {
        // A time-out and an interrupted poll both lead back to the stop_ test.
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(socket, datagram, sizeof datagram, 0);
        if (n <= 0) continue;
        const auto packet = ParseRtpPacket(datagram, static_cast<size_t>(n));
        const AccessUnit* unit = nullptr;
        {
            std::lock_guard lock(eye.mutex);
            ++eye.stats.packets;
            if (!packet) {
                ++eye.stats.malformed;
                continue;
            }
            eye.stats.payloadType = packet->payloadType;
            // A wrong checksum is only counted; the packet still goes to the assembler.
            if (config_.crc && packet->pose.depthBits != PayloadCrc(packet->payload, packet->payloadSize))
                ++eye.stats.crcFailures;
            unit = eye.rtp.Add(*packet);
            // The assembler keeps running totals, so these are assigned, not added.
            eye.stats.lostPackets = eye.rtp.lost_packets();
            eye.stats.damagedUnits = eye.rtp.damaged_units();
        }
        // Called after the lock is released because HandleUnit locks the same mutex, which is not
        // recursive.
        if (unit != nullptr) HandleUnit(eyeIndex, *unit);
    }
}

// Serves one connection at a time. Which eye a frame belongs to is decided per frame, so a single
// connection can carry both.
void VideoReceiver::TcpLoop(int listener, int portEye) {
    std::vector<uint8_t> chunk(size_t{64} * 1024);
    int connection = -1;
    auto reader = std::make_unique<TcpFrameReader>();
    // The eye whose frame is unfinished on this connection, -1 for none.
    int openEye = -1;
    while (!stop_.load()) {
        pollfd p[2] = {{listener, POLLIN, 0}, {connection, POLLIN, 0}};
        if (::poll(p, connection >= 0 ? 2 : 1, kPollMs) <= 0) continue;
        // The listener is handled first and the loop then polls afresh, because the second entry's
        // result may belong to a connection that was just closed.
        if (p[0].revents & POLLIN) {
            const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                // The encoder reconnects after an error: the newest connection is the live one.
                if (connection >= 0) ::close(connection);
                connection = accepted;
                // The old reader may hold half a frame, which would be joined to the new
                // connection's first bytes.
                reader = std::make_unique<TcpFrameReader>();
                openEye = -1;
                ++connections_;
            }
            continue;
        }
        // Hang-up and error are let through as well, so that recv reports them and the connection
        // is closed below.
        if (connection < 0 || !(p[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(connection, chunk.data(), chunk.size(), 0);
        if (n <= 0) {
            ::close(connection);
            connection = -1;
            continue;
        }
        const bool ok = reader->Feed(
            chunk.data(), static_cast<size_t>(n), [&](const TcpFrameHeader& header, const uint8_t* data, size_t size) {
                // Flag 0xFF means the sender named no eye, so the port decides. Otherwise 0 is
                // left and any other value is right.
                const int eyeIndex = header.flag == 0xFF ? portEye : header.flag == 0 ? 0 : 1;
                Eye& eye = *eyes_[eyeIndex];
                const AccessUnit* unit;
                {
                    std::lock_guard lock(eye.mutex);
                    ++eye.stats.packets;
                    eye.stats.payloadType = header.payloadType;
                    eye.stats.lastFlag = header.flag;
                    // If the left eye has sent a parameter set but no picture yet, openEye is 0,
                    // and a right-eye frame arriving now counts as interleaved.
                    if (openEye >= 0 && openEye != eyeIndex) ++eye.stats.interleaved;
                    if (header.payloadType != kPayloadTypeH264 && header.payloadType != kPayloadTypeHevc) {
                        ++eye.stats.malformed;
                        // Leaves only the callback; Feed goes on with the next frame of the chunk.
                        return;
                    }
                    unit = eye.tcp.Add(header, data, size);
                    openEye = unit != nullptr ? -1 : eyeIndex;
                }
                if (unit != nullptr) HandleUnit(eyeIndex, *unit);
            });
        // After a bad length the next frame's start cannot be found, so the connection is dropped
        // and the loop waits for a new one. The count goes to the port's eye because no frame was
        // delivered to name one.
        if (!ok) {
            std::lock_guard lock(eyes_[portEye]->mutex);
            ++eyes_[portEye]->stats.malformed;
            ::close(connection);
            connection = -1;
        }
    }
    if (connection >= 0) ::close(connection);
}

// The caller must hold eye.mutex, since the statistics are changed here without locking.
void VideoReceiver::CheckPose(Eye& eye, const AccessUnit& unit) {
    EyeStatistics& s = eye.stats;
    const WirePose& pose = unit.pose;
    s.sendLatencyMs.push_back(static_cast<double>(pose.latencyMs));
    if (pose.latencyMs < 0) ++s.negativeLatency;
    ExpectedPose expected{};
    // A pose the host does not know is neither checked nor timed, so latencyMs can be shorter than
    // sendLatencyMs.
    if (!config_.poses || !config_.poses(pose.sequence, &expected)) return;
    ++s.poseChecked;
    bool same = unit.poseConsistent;
    // The wire must carry each orientation component with its sign bit flipped: an expected 1.0,
    // 0x3F800000, has to arrive as 0xBF800000, which is -1.0. Negating all four parts of a
    // quaternion leaves the rotation unchanged.
    for (int i = 0; i < 4; ++i) same &= Bits(pose.orientation[i]) == (Bits(expected.orientation[i]) ^ 0x80000000u);
    for (int i = 0; i < 3; ++i) same &= Bits(pose.position[i]) == Bits(expected.position[i]);
    // Over UDP with crc set the depth field holds the checksum, so there is no depth to compare.
    if (!config_.crc || config_.transport == ReceiverConfig::Transport::Tcp)
        same &= Bits(pose.depth) == Bits(expected.depth);
    if (!same) ++s.poseMismatches;
    // Microseconds become milliseconds: a pose taken 12500 us ago gives 12.5.
    s.latencyMs.push_back(static_cast<double>(plat::now_us() - static_cast<int64_t>(expected.poseTimeUs)) / 1000.0);
}

void VideoReceiver::HandleUnit(int eyeIndex, const AccessUnit& unit) {
    Eye& eye = *eyes_[eyeIndex];
    // Decoding happens outside the statistics lock, so a snapshot never waits for it.
    VideoDecoder::Result decoded;
    {
        std::lock_guard lock(eye.decodeMutex);
        decoded = eye.decoder.Decode(unit.data, unit.size, unit.hevc);
        if (eye.dump) std::fwrite(unit.data, 1, unit.size, eye.dump);
    }
    {
        std::lock_guard lock(eye.mutex);
        EyeStatistics& s = eye.stats;
        ++s.units;
        if (unit.key) ++s.keyFrames;
        // Both lists grow by one per unit under the same lock, so equal indexes describe the same
        // unit.
        s.keyPattern.push_back(unit.key);
        s.poseSequences.push_back(unit.pose.sequence);
        s.decoded += static_cast<uint64_t>(decoded.pictures);
        if (decoded.error) ++s.decodeErrors;
        // A unit that yields no picture keeps the last known size.
        if (decoded.pictures > 0) {
            s.width = decoded.width;
            s.height = decoded.height;
        }
        CheckPose(eye, unit);
    }
    // Taking the mutex before notifying closes the gap between a waiter's check and its sleep,
    // where a wake-up would be lost. The eye's mutex is already released here, which keeps the
    // lock order of WaitForDecoded.
    std::lock_guard lock(progressMutex_);
    progress_.notify_all();
}

}  // namespace headset
