#pragma once
// Most-significant-bit-first writer into a fixed buffer. A write that does not fit sets the
// overflow flag and writes nothing, so a full buffer can never be written past.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace HLX::alpha {

class AlphaBitWriter {
public:
    AlphaBitWriter(uint8_t* buffer, size_t capacity, size_t start)
        : buffer_(buffer), capacity_(capacity), byte_(start) {}

    // Writes the low `bits` bits of value (at most 32), as many at a time as the current byte
    // takes.
    void Put(uint32_t value, uint32_t bits) {
        while (bits > 0 && !overflow_) {
            if (bit_ == 0) {
                if (byte_ >= capacity_) {
                    overflow_ = true;
                    return;
                }
                buffer_[byte_] = 0;
            }
            const uint32_t n = bits < 8 - bit_ ? bits : 8 - bit_;
            const uint32_t chunk = (value >> (bits - n)) & ((1u << n) - 1u);
            buffer_[byte_] |= static_cast<uint8_t>(chunk << (8 - bit_ - n));
            bit_ += n;
            bits -= n;
            if (bit_ == 8) {
                bit_ = 0;
                ++byte_;
            }
        }
    }
    void PutBit(uint32_t bit) { Put(bit & 1u, 1); }
    // Writes whole bytes, as Put(bytes[i], 8) each would, but a buffer at a time: raw residual
    // blocks and run lists are most of a busy plane's bits.
    void PutBytes(const uint8_t* bytes, size_t count) {
        if (overflow_) return;
        // Past a partial byte, count bytes touch count + 1 bytes of the buffer.
        const size_t touched = count + (bit_ != 0 ? 1 : 0);
        if (capacity_ < byte_ || capacity_ - byte_ < touched) {
            for (size_t i = 0; i < count && !overflow_; ++i) Put(bytes[i], 8);
            return;
        }
        if (bit_ == 0) {
            std::memcpy(buffer_ + byte_, bytes, count);
            byte_ += count;
            return;
        }
        if (count == 0) return;
        ShiftInto(buffer_ + byte_, bytes, count, bit_);
        byte_ += count;
    }
    // Pads the last byte with zero bits; returns the position after it.
    size_t Finish() {
        if (bit_ != 0) {
            bit_ = 0;
            ++byte_;
        }
        return byte_;
    }
    // Starts again at a byte position (a payload rewritten in a short form).
    void Rewind(size_t position) {
        byte_ = position;
        bit_ = 0;
    }
    bool Overflow() const { return overflow_; }

private:
    // Byte i of the output takes the low bits of input byte i - 1 and the high bits of byte i.
    // Eight bytes at a time as one big-endian word, shifted on from the word before (the first
    // from the bits already in out[0]); the bits below them in out[0] are still zero.
    static void ShiftInto(uint8_t* __restrict out, const uint8_t* __restrict bytes, size_t count, uint32_t bit) {
        const uint32_t keep = 8 - bit;
        size_t i = 0;
        if (count >= 8) {
            uint64_t before = out[0] >> keep;
            for (; i + 8 <= count; i += 8) {
                uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                word = __builtin_bswap64(word);
                const uint64_t shifted = __builtin_bswap64((before << (64 - bit)) | (word >> bit));
                std::memcpy(out + i, &shifted, 8);
                before = word;
            }
        }
        uint32_t previous = i == 0 ? out[0] >> keep : bytes[i - 1];
        for (; i < count; ++i) {
            out[i] = static_cast<uint8_t>((previous << keep) | (bytes[i] >> bit));
            previous = bytes[i];
        }
        out[count] = static_cast<uint8_t>(previous << keep);
    }

    uint8_t* buffer_;
    size_t capacity_;
    size_t byte_;
    uint32_t bit_ = 0;
    bool overflow_ = false;
};

}  // namespace HLX::alpha
