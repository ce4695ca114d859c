#include "headset_poses.h"

#include <bit>
#include <chrono>
#include <cmath>

#include "plat/clock.h"
#include "pose_datagram.h"
#include "udp_socket.h"

namespace hlxdemo {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

}  // namespace

HeadsetPoses::~HeadsetPoses() {
    Stop();
}

bool HeadsetPoses::Start(const std::string& from, const std::string& pc, uint16_t posePort, int periodUs,
                         std::string* error) {
    auto socket = std::make_shared<headset_sim::UdpSocket>();
    if (!socket->Open(from, 0)) {
        if (error) *error = "cannot open a pose socket on " + from;
        return false;
    }
    stop_ = false;
    thread_ = std::thread([this, socket, pc, posePort, periodUs] {
        const headset_sim::Endpoint to{pc, posePort};
        auto due = std::chrono::steady_clock::now();
        // Numbers start at 1: a pose of all zeros is what a host renders before any pose came.
        for (uint32_t index = 1; !stop_.load(); ++index) {
            headset_sim::PoseDatagram d;
            d.timestamp = index;
            // Exact as a float up to 2^24, far beyond a demo's length.
            d.position[0] = static_cast<float>(index);
            const auto bytes = headset_sim::EncodePoseDatagram(d);
            sentAt_[index % kRemembered].store(plat::now_ns());
            socket->SendTo(to, bytes.data(), bytes.size());
            sent_.fetch_add(1);
            due += std::chrono::microseconds(periodUs);
            std::this_thread::sleep_until(due);
        }
    });
    return true;
}

void HeadsetPoses::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<double> HeadsetPoses::LatencyMs(const uint8_t* metadata) const {
    // The metadata opens with the pose's position, most significant byte first.
    const float x = std::fabs(std::bit_cast<float>(BigEndian32(metadata)));
    if (!(x >= 1.0f) || x > static_cast<float>(sent_.load())) return std::nullopt;
    const uint32_t index = static_cast<uint32_t>(x);
    if (sent_.load() - index >= kRemembered) return std::nullopt;
    return static_cast<double>(plat::now_ns() - sentAt_[index % kRemembered].load()) / 1e6;
}

}  // namespace hlxdemo
