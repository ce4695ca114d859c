/*
 * Turns the counters and latency samples gathered for one eye into a short text report.
 * FormatEyeReport only reads the statistics and calls Percentile twice, for the median and the
 * 99th percentile of whichever latency list it picks. Neither function keeps state between calls.
 */
#include "eye_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace headset {

// Takes the samples by value, so sorting leaves the caller's arrival order alone.
double Percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // With 10 samples, p = 99 gives rank 10 and index 9, and p = 50 gives index 4. The clamp turns
    // the rank 0 of p = 0 into 1, which keeps the index from wrapping below zero.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
    const size_t index = static_cast<size_t>(std::clamp(rank, 1.0, static_cast<double>(samples.size()))) - 1;
    return samples[index];
}

std::string FormatEyeReport(const char* name, const EyeStatistics& e) {
    // Falls back to the send latency when no decoded latency exists; the label changes with it, so
    // the two are not confused.
    const auto& latency = e.latencyMs.empty() ? e.sendLatencyMs : e.latencyMs;
    const char* latencyKind = e.latencyMs.empty() ? "pose->send" : "pose->decoded";
    char text[768];
    // snprintf cuts the report at 767 characters if a long name would overflow the buffer. Without
    // a codec name, the payload type picks the label.
    std::snprintf(text, sizeof text,
                  "%s eye: %llu frames received, %llu decoded, %llu decode errors, %llu lost packets, "
                  "%llu damaged frames, %llu key frames, %ux%u %s\n"
                  "  poses: %llu checked, %llu mismatched, %llu CRC failures, %llu negative latencies\n"
                  "  latency %s: p50 %.1f ms, p99 %.1f ms (%zu samples)\n",
                  name, static_cast<unsigned long long>(e.units), static_cast<unsigned long long>(e.decoded),
                  static_cast<unsigned long long>(e.decodeErrors), static_cast<unsigned long long>(e.lostPackets),
                  static_cast<unsigned long long>(e.damagedUnits), static_cast<unsigned long long>(e.keyFrames),
                  e.width, e.height,
                  e.codec               ? e.codec
                  : e.payloadType == 98 ? "HEVC"
                  : e.payloadType == 96 ? "H.264"
                                        : "-",
                  static_cast<unsigned long long>(e.poseChecked), static_cast<unsigned long long>(e.poseMismatches),
                  static_cast<unsigned long long>(e.crcFailures), static_cast<unsigned long long>(e.negativeLatency),
                  latencyKind, Percentile(latency, 50), Percentile(latency, 99), latency.size());
    return text;
}

}  // namespace headset
