#pragma once
// The headset's side of the streaming plug-in's two video streams: receives each eye (RTP over
// UDP on the eye's port, or the TCP framing on a connection to the PC's eye port), rebuilds each
// frame, decodes it and counts per eye. Empty datagrams are the PC's keep-alive.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eye_statistics.h"

namespace headset {

struct HlxReceiverConfig {
    bool tcp = false;
    bool hevc = false;
    std::string address = "0.0.0.0";  // UDP: where to bind; TCP: the PC to connect to
    uint16_t portLeft = 5000;
    uint16_t portRight = 5002;
    int connectTimeoutMs = 10000;  // TCP: how long to retry while the PC is not listening yet
    // When set: given a decoded frame's 40 bytes of metadata, the milliseconds from the pose
    // they carry to now (nothing when the pose is not known); kept in the eye's latencies.
    // Called on a receiving thread.
    std::function<std::optional<double>(const uint8_t* metadata)> poseLatencyMs;
};

struct HlxEyeFigures {
    EyeStatistics stats;
    uint64_t keepAlives = 0;            // empty datagrams
    uint64_t frameStartMismatches = 0;  // frame-start flag missing on a frame's first packet, or after its first unit
    uint64_t wrapMismatches = 0;        // wrap count that does not follow the sequence number
};

class HlxVideoReceiver {
public:
    HlxVideoReceiver();
    ~HlxVideoReceiver();
    HlxVideoReceiver(const HlxVideoReceiver&) = delete;
    HlxVideoReceiver& operator=(const HlxVideoReceiver&) = delete;

    // Binds (UDP) or starts connecting (TCP) and receives; false with error set on a socket failure.
    bool Start(const HlxReceiverConfig& config, std::string* error);
    void Stop();

    HlxEyeFigures Snapshot(int eye) const;
    // Waits until each eye decoded at least `frames` pictures; false on time-out.
    bool WaitForDecoded(uint64_t frames, int timeoutMs) const;
    // Waits until each eye completed at least `units` access units; false on time-out.
    bool WaitForUnits(uint64_t units, int timeoutMs) const;
    // Waits until the eye got at least `count` keep-alive datagrams; false on time-out.
    bool WaitForKeepAlives(int eye, uint64_t count, int timeoutMs) const;

private:
    struct Eye;
    void UdpLoop(int socket, int eye);
    void TcpLoop(int eye);
    void HandleDatagram(int eye, const uint8_t* data, size_t size);
    void Record(int eye, const uint8_t* data, size_t size);

    HlxReceiverConfig config_;
    std::unique_ptr<Eye> eyes_[2];
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    mutable std::mutex progressMutex_;
    mutable std::condition_variable progress_;
};

// A few lines per eye: the video side's report plus keep-alives and descriptor checks.
std::string FormatHlxEyeReport(const char* name, const HlxEyeFigures& eye);

}  // namespace headset
