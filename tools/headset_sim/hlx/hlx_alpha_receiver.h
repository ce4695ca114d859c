#pragma once
// The headset's side of the streaming plug-in's two alpha streams (RTP over UDP, one port per
// eye): rebuilds each frame from its packets, reads its slice headers and counts per eye.
// Empty datagrams are the PC's keep-alive.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace headset {

struct HlxAlphaFigures {
    uint64_t packets = 0;
    uint64_t keepAlives = 0;
    uint64_t malformedPackets = 0;  // not an RTP packet of the plug-in's form
    uint64_t lostPackets = 0;
    uint64_t frames = 0;  // frames whose nine slice headers read correctly
    uint64_t keyFrames = 0;
    uint64_t malformedFrames = 0;  // rebuilt frames whose slices do not read
    uint64_t payloadBytes = 0;     // of the good frames' slices
};

class HlxAlphaReceiver {
public:
    HlxAlphaReceiver();
    ~HlxAlphaReceiver();
    HlxAlphaReceiver(const HlxAlphaReceiver&) = delete;
    HlxAlphaReceiver& operator=(const HlxAlphaReceiver&) = delete;

    // Binds address:portLeft and address:portRight and receives; false with error set when a
    // socket cannot be bound.
    bool Start(const std::string& address, uint16_t portLeft, uint16_t portRight, std::string* error);
    void Stop();

    HlxAlphaFigures Snapshot(int eye) const;
    // Waits until each eye has at least `frames` good frames; false on time-out.
    bool WaitForFrames(uint64_t frames, int timeoutMs) const;

    // One datagram of an eye, as the receiving threads hand it on (for tests without sockets).
    void HandleDatagram(int eye, const uint8_t* data, size_t size);

private:
    struct Eye;
    void UdpLoop(int socket, int eye);

    std::unique_ptr<Eye> eyes_[2];
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    mutable std::mutex progressMutex_;
    mutable std::condition_variable progress_;
};

// One line per eye.
std::string FormatHlxAlphaReport(const char* name, const HlxAlphaFigures& eye);

}  // namespace headset
