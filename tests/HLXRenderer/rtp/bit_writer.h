#pragma once
// Writes the bit fields of hand-made slice headers and parameter sets.
#include <cstdint>
#include <vector>

namespace rtptest {

class BitWriter {
public:
    void Put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    void Ue(uint32_t value) {
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        Put(0, length);
        Put(code, length + 1);
    }
    // Ends with a stop bit and zero padding, as an encoder does.
    std::vector<uint8_t> Finish() {
        PutBit(1);
        while (bit_ != 0) PutBit(0);
        return bytes_;
    }
    // Escapes start-code look-alikes the way an encoder must (00 00 0x -> 00 00 03 0x).
    static std::vector<uint8_t> Escape(const std::vector<uint8_t>& raw) {
        std::vector<uint8_t> out;
        int zeros = 0;
        for (uint8_t b : raw) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    void PutBit(uint64_t b) {
        if (bit_ == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
        bit_ = (bit_ + 1) & 7;
    }
    std::vector<uint8_t> bytes_;
    int bit_ = 0;
};

}  // namespace rtptest
