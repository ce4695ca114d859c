#pragma once
// What the headset simulator counts per eye, and the report it prints.
#include <cstdint>
#include <string>
#include <vector>

namespace headset {

struct EyeStatistics {
    uint64_t packets = 0;       // RTP packets or TCP frames
    uint64_t lostPackets = 0;   // RTP sequence gaps
    uint64_t units = 0;         // access units complete
    uint64_t damagedUnits = 0;  // given up: a packet was lost or malformed
    uint64_t decoded = 0;       // pictures out of the decoder
    uint64_t decodeErrors = 0;
    uint64_t keyFrames = 0;
    uint64_t poseChecked = 0;
    uint64_t poseMismatches = 0;  // the record differs from the pose the host cached
    uint64_t crcFailures = 0;
    uint64_t negativeLatency = 0;
    uint64_t malformed = 0;    // packets or frames that are not the encoder's format
    uint64_t interleaved = 0;  // TCP: a unit of this eye cut into the other eye's unfinished frame
    int lastFlag = -1;         // TCP: the flag byte of the last frame
    uint32_t width = 0, height = 0;
    uint8_t payloadType = 0;
    const char* codec = nullptr;  // the codec's name where the payload type does not tell it
    std::vector<bool> keyPattern;         // per access unit in arrival order: key or not
    std::vector<uint64_t> poseSequences;  // per access unit: the pose it carried
    std::vector<double> latencyMs;        // pose taken to picture decoded (when the pose time is known)
    std::vector<double> sendLatencyMs;    // the record's own figure: pose taken to frame sent
};

// The p-th percentile (0..100) by nearest rank; 0 for no samples.
double Percentile(std::vector<double> samples, double p);

// A few lines per eye: frames, decoded, errors, lost, key frames, poses, latency.
std::string FormatEyeReport(const char* name, const EyeStatistics& eye);

}  // namespace headset
