#pragma once
// The headset's side of the alpha bitstream, for the tests: parses slices and rebuilds planes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace alpha_test {

struct DecodedSlice {
    size_t offset = 0;
    uint8_t nal = 0;
    uint32_t firstUnit = 0;
    uint32_t payloadBytes = 0;
    uint32_t mode = 0;
};

class ReferenceAlphaDecoder {
public:
    ReferenceAlphaDecoder(uint32_t width, uint32_t height, uint32_t sliceCount = 9);
    // Decodes one frame; false with a reason on any malformed field.
    bool Decode(const uint8_t* data, size_t size, std::string* error);
    const std::vector<DecodedSlice>& Slices() const { return slices_; }
    // The rebuilt plane, width x height, tightly packed.
    std::vector<uint8_t> Plane() const;

private:
    uint8_t& At(uint32_t x, uint32_t y) { return picture_[static_cast<size_t>(y) * pitch_ + x]; }
    // The block row slice starts at, as the coder lays its slices out.
    uint32_t SliceStart(uint32_t slice) const;
    bool DecodePayload(const uint8_t* payload, size_t size, uint32_t slice, bool key, std::string* error);

    uint32_t width_, height_, sliceCount_, blocksPerRow_, pitch_;
    std::vector<uint8_t> picture_;
    std::vector<DecodedSlice> slices_;
};

}  // namespace alpha_test
