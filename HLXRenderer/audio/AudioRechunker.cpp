/*
 * Joins what the last call left over to the new samples, cuts whole packets and keeps the rest, so
 * every float goes out once and in order.
 */
#include "audio/AudioRechunker.h"

#include <algorithm>

namespace HLX {

std::size_t AudioRechunker::Rechunk(const float* samples, std::size_t count, double t0, int sampleRate) {
    packets_.clear();
    const std::size_t total = leftoverCount_ + count;
    const std::size_t n = total / kAudioPacketFloats;
    if (!leftover_) leftover_ = std::make_unique<float[]>(kAudioPacketFloats);
    // Kept apart from leftover_, because this call's rest is written there while the first packet
    // still points at assembly_.
    if (!assembly_) assembly_ = std::make_unique<float[]>(kAudioPacketFloats);
    if (packets_.capacity() < n) packets_.reserve(n);

    std::size_t consumed = 0;
    // With 100 floats left over and 500 new, n is 2: fill takes 140, the next packet 240, and 120
    // become the new leftover.
    if (n > 0 && leftoverCount_ > 0) {
        const std::size_t fill = kAudioPacketFloats - leftoverCount_;
        std::copy_n(leftover_.get(), leftoverCount_, assembly_.get());
        std::copy_n(samples, fill, assembly_.get() + leftoverCount_);
        packets_.push_back(
            {assembly_.get(), kAudioPacketFloats, t0 - FloatsToUs(static_cast<double>(leftoverCount_), sampleRate)});
        consumed = fill;
        leftoverCount_ = 0;
    }
    while (packets_.size() < n) {
        const float* start = samples + consumed;
        consumed += kAudioPacketFloats;
        packets_.push_back({start, kAudioPacketFloats, t0 + FloatsToUs(static_cast<double>(consumed), sampleRate)});
    }

    const std::size_t rest = count - consumed;
    if (rest > 0) std::copy_n(samples + consumed, rest, leftover_.get() + leftoverCount_);
    leftoverCount_ += rest;
    return n;
}

void AudioRechunker::Reset() {
    leftover_.reset();
    assembly_.reset();
    leftoverCount_ = 0;
    packets_.clear();
}

}  // namespace HLX
