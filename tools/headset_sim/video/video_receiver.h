#pragma once
// The headset's video side: receives both eyes from the encoder plug-in (RTP on
// the two eye ports, or the TCP framing on one shared or two per-eye
// connections), rebuilds each frame, checks its pose record against the poses
// the host cached, decodes it and keeps per-eye statistics.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eye_statistics.h"

namespace headset {

// The pose the host gave the encoder for a sequence number.
struct ExpectedPose {
    float orientation[4];
    float position[3];
    float depth;
    uint64_t poseTimeUs;  // monotonic clock, microseconds
};
// Fills out and returns true when the pose with this sequence number is known.
using PoseLookup = std::function<bool(uint64_t sequence, ExpectedPose* out)>;

struct ReceiverConfig {
    enum class Transport { Udp, Tcp };
    Transport transport = Transport::Udp;
    std::string address = "127.0.0.1";  // where to bind or listen
    uint16_t portLeft = 29702;
    uint16_t portRight = 29704;
    // TCP: one connection per eye (both ports listen) instead of one shared on the left port.
    bool tcpPerEye = false;
    // RTP packets carry a CRC in place of the depth.
    bool crc = false;
    PoseLookup poses;  // optional
    // When set, each eye's access units are also written to <dumpPrefix>left / <dumpPrefix>right.
    std::string dumpPrefix;
};

class VideoReceiver {
public:
    VideoReceiver();
    ~VideoReceiver();
    VideoReceiver(const VideoReceiver&) = delete;
    VideoReceiver& operator=(const VideoReceiver&) = delete;

    // Binds or listens and starts receiving; false with error set when a socket fails.
    bool Start(const ReceiverConfig& config, std::string* error);
    void Stop();

    EyeStatistics Snapshot(int eye) const;
    uint64_t DecodedCount(int eye) const;
    // Waits until each eye decoded at least `frames` pictures; false on time-out.
    bool WaitForDecoded(uint64_t frames, int timeoutMs) const;
    // TCP: connections accepted so far (all ports).
    uint32_t connections() const { return connections_.load(); }

private:
    struct Eye;
    void UdpLoop(int socket, int eye);
    void TcpLoop(int listener, int portEye);
    void HandleUnit(int eye, const struct AccessUnit& unit);
    void CheckPose(Eye& eye, const struct AccessUnit& unit);

    ReceiverConfig config_;
    std::unique_ptr<Eye> eyes_[2];
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> connections_{0};
    mutable std::mutex progressMutex_;
    mutable std::condition_variable progress_;
};

}  // namespace headset
