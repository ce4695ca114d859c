#pragma once
// The bit-rate ladder's decisions from the headset's reports: every report gives the count of
// transmissions pending on the headset; each window of one frame interval's worth of reports is
// measured as the number of reports with an empty queue. Too few empty-queue reports drop the
// rate to a quarter at once; four good windows in a row climb one step; after every change two
// decisions are skipped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace HLX {

// txPending of a report datagram (bytes 4-7, least significant first); none for a datagram too
// short to hold it.
std::optional<uint32_t> ParseRateReport(const uint8_t* data, size_t size);

class RateDecision {
public:
    static constexpr int kLevels = 3;  // full, half, quarter
    static constexpr int kHoldOffLength = 2;

    explicit RateDecision(int32_t fps);

    // Adds one report; true when it completed a window (and a decision was taken).
    bool AddReport(uint32_t txPending);

    int32_t Level() const { return level_; }
    int32_t HoldOff() const { return holdOff_; }
    int32_t FrameIntervalMs() const { return frameIntervalMs_; }
    const int32_t* UpThresholds() const { return up_; }
    const int32_t* DownThresholds() const { return down_; }
    const int32_t* Measurements() const { return measurements_; }

private:
    void Decide();

    int32_t frameIntervalMs_;
    size_t windowLength_;
    std::vector<uint32_t> reportWindow_;
    int32_t measurements_[4];
    int32_t up_[kLevels];
    int32_t down_[kLevels];
    int32_t level_ = 0;
    int32_t holdOff_ = 0;
};

}  // namespace HLX
