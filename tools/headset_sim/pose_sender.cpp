/*
 * Generates a synthetic head and controller motion and sends it as pose datagrams at a fixed rate.
 * Open must succeed before Run, which encodes one MovingPose per step, sends it, and spends the
 * rest of the period in WaitForStartup on the same socket. Motion depends only on the index and
 * the rate, so equal arguments give equal datagrams. Sent count and start-up sender stay in the
 * object after Run returns.
 */
#include "pose_sender.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace headset_sim {
namespace {

using Clock = std::chrono::steady_clock;

// A rotation about the y axis in x, y, z, w order; the half angle makes it a unit quaternion.
void YawQuaternion(float yaw, float (&q)[4]) {
    q[0] = 0.0f;
    q[1] = std::sin(yaw / 2.0f);
    q[2] = 0.0f;
    q[3] = std::cos(yaw / 2.0f);
}

}  // namespace

bool IsStartupMessage(const uint8_t* data, long size) {
    static constexpr uint8_t kMessage[8] = {'d', 'u', 'm', 'm', 'y', 0, 0, 0};
    // The size test comes first, so memcmp reads 8 bytes only when that many arrived.
    return size == 8 && std::memcmp(data, kMessage, 8) == 0;
}

PoseDatagram PoseSender::MovingPose(uint64_t index, double rate, int controllers) {
    const double t = static_cast<double>(index) / rate;
    PoseDatagram d;
    // At rate 72, index 72 gives t = 1 and a time stamp of 2000000.
    d.timestamp = static_cast<uint32_t>(static_cast<uint64_t>(t * 1e6) + 1000000);  // µs, never 0
    d.depth = 2.0f;
    YawQuaternion(static_cast<float>(0.5 * std::sin(t)), d.orientation);
    d.position[0] = static_cast<float>(0.2 * std::sin(t));
    d.position[1] = 1.6f;
    d.position[2] = static_cast<float>(0.2 * std::cos(t));
    for (int c = 0; c < controllers && c < 2; ++c) {
        // The second controller runs half a turn ahead of the first, on the opposite side of the
        // circle.
        const double angle = t + c * 3.14159265;
        float orientation[4];
        YawQuaternion(static_cast<float>(angle), orientation);
        const float position[3] = {static_cast<float>(0.4 * std::cos(angle)), 1.2f,
                                   static_cast<float>(0.4 * std::sin(angle))};
        d.controllers.push_back(MakeControllerRecord(orientation, position, 100 * static_cast<uint32_t>(c + 1)));
    }
    d.timing.push_back({d.timestamp, d.timestamp + 2000, d.timestamp + 5000});
    d.delay.push_back({d.timestamp, d.timestamp + 3000});
    d.frameCounter = index + 1;
    d.eventCounter = index + 1;
    d.secondCounter = index + 1;
    d.stats[0] = static_cast<uint32_t>(index + 1);
    d.stats4 = 99.0f;
    d.stats5 = 100.0f;
    d.stats6 = static_cast<float>(rate);
    return d;
}

bool PoseSender::Open() {
    return socket_.Open(options_.bindAddress, options_.localPort);
}

void PoseSender::WaitForStartup(int timeoutMs, const std::function<void(const std::string&)>& log) {
    // Larger than the 8-byte message on purpose: a longer datagram then shows a size other than 8
    // instead of being cut down to a match.
    uint8_t buffer[64];
    Endpoint from;
    const long n = socket_.Receive(buffer, sizeof buffer, timeoutMs, &from);
    // Only the first start-up message is recorded and logged; later ones are read and dropped.
    if (n >= 0 && IsStartupMessage(buffer, n) && startupFrom_.empty()) {
        startupFrom_ = from.address + ":" + std::to_string(from.port);
        if (log) log("startup message from " + startupFrom_);
    }
}

bool PoseSender::Run(const std::function<void(const std::string&)>& log) {
    const double rate = options_.rate > 0.0 ? options_.rate : 72.0;
    // An explicit count wins over the duration; otherwise 5 seconds at 72 give 360 datagrams.
    const uint64_t count =
        options_.count > 0 ? options_.count : static_cast<uint64_t>(std::max(0.0, options_.seconds) * rate);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const auto start = Clock::now();
    for (uint64_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> bytes = EncodePoseDatagram(MovingPose(i, rate, options_.controllers));
        if (!socket_.SendTo(options_.to, bytes.data(), bytes.size())) return false;
        ++sent_;
        // Listen for the start-up message until the next datagram is due.
        const auto next = start + period * static_cast<int64_t>(i + 1);
        // Deadlines are counted from start, so one late send does not shift those after it. When
        // the next one is already due, the loop is skipped and nothing is received in that step.
        for (auto now = Clock::now(); now < next; now = Clock::now()) {
            // Whole milliseconds round 0.4 ms down to 0, which would make the loop spin without
            // waiting, so it waits at least 1.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            WaitForStartup(static_cast<int>(std::max<int64_t>(left, 1)), log);
        }
    }
    if (log) log("sent " + std::to_string(sent_) + " pose datagrams");
    return true;
}

}  // namespace headset_sim
