#pragma once
// A most-significant-bit-first reader over a slice header or parameter set.
//
// The data comes from an encoder and, through a fuzzed or broken stream, may end anywhere: a
// read past the end or a code too long to decode sets a sticky failure, logs once, and reads as
// 0 (ReadBits) or 0xFFFFFFFF (DecodeExpGolomb). The parser checks Failed() at its end, so one
// bad field ends the parse with an error result and never with a crash or an exception.
#include <cstddef>
#include <cstdint>

namespace HLX {

class BitstreamSource {
public:
    BitstreamSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // n in 0..32.
    uint32_t ReadBits(uint32_t n);
    void SkipBits(uint32_t n);
    // An unsigned Exp-Golomb code, ue(v), of up to 63 bits; longer codes fail.
    uint32_t DecodeExpGolomb();

    bool Failed() const { return failed_; }
    uint64_t BitsLeft() const { return static_cast<uint64_t>(size_) * 8 - position_; }

private:
    void Fail(const char* why);
    uint32_t Bit(uint64_t at) const { return (data_[at >> 3] >> (7 - (at & 7))) & 1u; }

    const uint8_t* data_;
    size_t size_;
    uint64_t position_ = 0;  // in bits
    bool failed_ = false;
};

// Copies a NAL unit's payload without its emulation-prevention bytes (the 0x03 of 00 00 03),
// at most capacity bytes; returns the bytes written. Header fields are read from what the
// encoder meant, not from how it escaped it.
size_t RemoveEmulationPrevention(const uint8_t* data, size_t size, uint8_t* out, size_t capacity);

}  // namespace HLX
