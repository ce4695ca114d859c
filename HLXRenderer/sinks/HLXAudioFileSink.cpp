/*
 * Writes float samples to a WAV file as 16-bit PCM. The constructor opens the file and writes a
 * header for zero data; ProcessAudio then converts and appends a packet, and PatchLengths updates
 * the header. Between calls the file position must be at the end. A failed open leaves file_ null,
 * and ProcessAudio then returns 0.
 */
#include "sinks/HLXAudioFileSink.h"

#include <cmath>
#include <cstring>

#include "HLXUtils/Log.h"

namespace HLX {
namespace {

// Stores the low byte first, as WAV requires, whatever the machine's byte order: 0x1234 becomes 34
// 12.
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

}  // namespace

HLXAudioFileSink::HLXAudioFileSink(int16_t channels, int32_t sampleRate)
    : channels_(channels), sampleRate_(sampleRate) {
    file_ = std::fopen(kFileName, "wb");
    if (!file_) {
        Log(2, nullptr, "Failed to create FILE dump for audio ");
        return;
    }
    WriteHeader();
}

HLXAudioFileSink::~HLXAudioFileSink() {
    if (file_) std::fclose(file_);
}

void HLXAudioFileSink::WriteHeader() {
    uint8_t h[kHeaderSize];
    std::memcpy(h, "RIFF", 4);
    // The 44 header bytes less the 8 taken by the tag and this length.
    PutLe32(h + 4, 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, static_cast<uint16_t>(channels_));
    PutLe32(h + 24, static_cast<uint32_t>(sampleRate_));
    // Bytes per second: 48000 samples on 2 channels give 192000.
    PutLe32(h + 28, static_cast<uint32_t>(sampleRate_) * static_cast<uint32_t>(channels_) * 2);
    PutLe16(h + 32, static_cast<uint16_t>(channels_ * 2));
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, 0);
    std::fwrite(h, 1, sizeof h, file_);
    std::fflush(file_);
}

int16_t HLXAudioFileSink::ToPcm16(float sample) {
    // NaN would fail both comparisons below, and converting it to an integer is undefined.
    if (std::isnan(sample)) return 0;
    if (sample <= -1.0f) return -32767;
    if (sample >= 1.0f) return 32767;
    return static_cast<int16_t>(sample * 32767.0f);  // truncates toward zero
}

void HLXAudioFileSink::PatchLengths() {
    const long length = std::ftell(file_);
    if (length < kHeaderSize) return;
    uint8_t value[4];
    // With 960 bytes of samples the file is 1004 long, so 996 goes to offset 4 and 960 to offset
    // 40.
    PutLe32(value, static_cast<uint32_t>(length - 8));
    std::fseek(file_, 4, SEEK_SET);
    std::fwrite(value, 1, 4, file_);
    PutLe32(value, static_cast<uint32_t>(length - kHeaderSize));
    std::fseek(file_, 40, SEEK_SET);
    std::fwrite(value, 1, 4, file_);
    // Without this the next packet would overwrite the samples from offset 44 on.
    std::fseek(file_, 0, SEEK_END);
    // On the disk now, so a reader (or a killed process) sees a header that matches the data.
    std::fflush(file_);
}

uint64_t HLXAudioFileSink::ProcessAudio(const float* samples, uint64_t count, uint64_t, int32_t, int32_t) {
    if (!file_ || !samples) return 0;
    // The buffer only grows, so count and not its size limits what is written.
    if (buffer_.size() < count) buffer_.resize(count);
    for (uint64_t i = 0; i < count; ++i) buffer_[i] = ToPcm16(samples[i]);
    std::fwrite(buffer_.data(), sizeof(int16_t), count, file_);
    PatchLengths();
    return count;
}

}  // namespace HLX
