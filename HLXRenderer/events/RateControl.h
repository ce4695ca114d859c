#pragma once
// Adapts the video bit rate to the link: a worker receives the headset's rate reports on UDP
// port 2795 and moves an index over a ladder of three bit rates (full, half, quarter), which the
// frame path reads before every frame.
#include <atomic>
#include <cstdint>
#include <memory>

#include "HLXUtils/HLXThread.h"
#include "events/RateDecision.h"

namespace HLX {

class RateControl {
public:
    static constexpr uint16_t kReportPort = 2795;

    RateControl(uint32_t bitrate, uint32_t maxBitrate, int32_t fps);
    ~RateControl();
    RateControl(const RateControl&) = delete;
    RateControl& operator=(const RateControl&) = delete;

    // Binds the report port and starts the worker; 0, or E_FAIL with a log line.
    int32_t Start();
    // Stops the worker and closes the socket; safe to call more than once.
    void Uninitialize();

    // Read by the frame path before every frame, from another thread.
    int32_t Level() const { return level_.load(std::memory_order_relaxed); }
    uint32_t Bitrate() const { return bitrateLadder_[Level()]; }
    uint32_t MaxBitrate() const { return maxBitrateLadder_[Level()]; }
    uint32_t BitrateAt(int level) const { return bitrateLadder_[level]; }
    uint32_t MaxBitrateAt(int level) const { return maxBitrateLadder_[level]; }
    bool IsRunning() const { return thread_->IsRunning(); }

    // One received datagram, as the worker handles it.
    void ProcessReport(const uint8_t* data, size_t size);

private:
    bool ProcessLoop(HLXThread::CBType type);
    void ReceiveOne();

    uint32_t bitrateLadder_[RateDecision::kLevels];
    uint32_t maxBitrateLadder_[RateDecision::kLevels];
    int socket_ = -1;
    RateDecision decision_;
    std::atomic<int32_t> level_{0};
    std::unique_ptr<HLXThread> thread_;
};

}  // namespace HLX
