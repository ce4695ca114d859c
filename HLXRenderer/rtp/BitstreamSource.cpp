/*
 * Reads bit fields and Exp-Golomb codes from a byte buffer and strips escape bytes from NAL data.
 * The reads share one bit position and a sticky failure flag, so a caller can decode a run of
 * fields and test Failed() once.
 */
#include "rtp/BitstreamSource.h"

#include "HLXUtils/Log.h"

namespace HLX {

void BitstreamSource::Fail(const char* why) {
    if (!failed_) Log(2, nullptr, "BitstreamSource: %s", why);
    failed_ = true;
}

uint32_t BitstreamSource::ReadBits(uint32_t n) {
    if (n > 32 || n > BitsLeft()) {
        Fail("not enough bits remaining in bitstream");
        // Moving to the end makes every later read of one or more bits fail too, instead of
        // decoding from a wrong position.
        position_ = static_cast<uint64_t>(size_) * 8;
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i) value = (value << 1) | Bit(position_++);
    return value;
}

void BitstreamSource::SkipBits(uint32_t n) {
    if (n > 32 || n > BitsLeft()) {
        Fail("not enough bits remaining in bitstream");
        position_ = static_cast<uint64_t>(size_) * 8;
        return;
    }
    position_ += n;
}

uint32_t BitstreamSource::DecodeExpGolomb() {
    uint32_t leadingZeros = 0;
    while (position_ < static_cast<uint64_t>(size_) * 8 && Bit(position_) == 0) {
        ++position_;
        if (++leadingZeros > 31) {
            Log(5, nullptr, "(%s, %d) GolombIn in 0", "BitstreamSource::DecodeExpGolomb", __LINE__);
            Fail("not enough bits remaining in bitstream");
            return 0xFFFFFFFFu;
        }
    }
    // Covers the marker and the info bits together, so the ReadBits below cannot fail. Data that
    // ends within the zeros is caught here.
    if (BitsLeft() < static_cast<uint64_t>(leadingZeros) + 1) {
        Fail("not enough bits remaining in bitstream");
        return 0xFFFFFFFFu;
    }
    ++position_;  // the marker bit
    // 2^lz - 1 + info: with lz up to 31 this needs 64 bits before the result is known to fit.
    const uint64_t info = leadingZeros ? ReadBits(leadingZeros) : 0;
    // For 00101 there are two zeros and info 01, giving 4 - 1 + 1 = 4; a lone 1 gives 0.
    const uint64_t value = (uint64_t{1} << leadingZeros) - 1 + info;
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

size_t RemoveEmulationPrevention(const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    size_t written = 0;
    int zeros = 0;
    for (size_t i = 0; i < size && written < capacity; ++i) {
        const uint8_t byte = data[i];
        if (zeros >= 2 && byte == 0x03) {
            // Counting restarts after a dropped byte, so 00 00 03 00 00 03 loses both 03 bytes.
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out[written++] = byte;
    }
    return written;
}

}  // namespace HLX
