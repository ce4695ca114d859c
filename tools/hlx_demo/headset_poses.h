#pragma once
// The headset's pose stream for the demo: sends poses from the headset's address at a steady
// rate, each numbered in its x position, and remembers when each left, so the picture rendered
// for a pose tells how long it took from pose to decoded picture.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace hlxdemo {

class HeadsetPoses {
public:
    HeadsetPoses() = default;
    ~HeadsetPoses();
    HeadsetPoses(const HeadsetPoses&) = delete;
    HeadsetPoses& operator=(const HeadsetPoses&) = delete;

    // Sends from `from` (any port) to the PC's pose port every periodUs; false with error when
    // the socket cannot be opened.
    bool Start(const std::string& from, const std::string& pc, uint16_t posePort, int periodUs, std::string* error);
    void Stop();
    uint64_t Sent() const { return sent_.load(); }

    // Milliseconds from the sending of the pose in a frame's metadata to now; nothing for a pose
    // this stream did not send (or sent too long ago to remember).
    std::optional<double> LatencyMs(const uint8_t* metadata) const;

private:
    static constexpr uint32_t kRemembered = 4096;

    std::unique_ptr<std::atomic<int64_t>[]> sentAt_ = std::make_unique<std::atomic<int64_t>[]>(kRemembered);
    std::atomic<uint64_t> sent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace hlxdemo
