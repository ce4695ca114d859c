/*
 * Decodes coded alpha frames in plain, bit-by-bit steps, so that tests can compare the result with
 * the source planes. Decode walks the slices in order, checks each header and hands the payload to
 * DecodePayload, which writes into a picture kept between calls. Frames other than key frames
 * build on that picture, so frames must be decoded in coding order, starting with a key frame. The
 * first fault ends the call with a message in *error, and the slices before it have by then
 * already changed the picture. The slice layout and the mapping of uniform values come from the
 * coder's own functions, so this decoder does not check those two independently.
 */
#include "alpha_reference_decoder.h"

#include <algorithm>

#include "alpha/AlphaCoder.h"
#include "alpha/AlphaResidual.h"

namespace alpha_test {

namespace {

constexpr uint32_t kBlock = 16;

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Reads the most significant bit first. At the end of the data it returns false, with *value
    // holding only the bits read so far.
    bool Get(uint32_t bits, uint32_t* value) {
        *value = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            if (position_ >= size_ * 8) return false;
            const uint32_t bit = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
            *value = (*value << 1) | bit;
            ++position_;
        }
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Maps position k of a run list to a sample index: even rows run left to right, odd rows right to
// left, so a run goes on into an adjacent sample at each row's end. Position 15 is sample 15,
// position 16 is sample 31 and position 31 is sample 16.
uint32_t Serpentine(uint32_t k) {
    const uint32_t row = k / kBlock;
    const uint32_t col = k % kBlock;
    return row * kBlock + ((row & 1u) ? kBlock - 1 - col : col);
}

// Reads an Exp-Golomb code that starts at the field's top bit. 0x60000000 begins 011: one zero, so
// three bits, whose value 3 less 1 gives 2.
bool ReadUe(uint32_t field, uint32_t* value) {
    uint32_t zeros = 0;
    while (zeros < 32 && !(field & (0x80000000u >> zeros))) ++zeros;
    // Also refuses an all-zero field, and keeps the length at 31 or less so that the shifts below
    // stay defined.
    if (zeros >= 16) return false;
    const uint32_t length = 2 * zeros + 1;
    *value = (field >> (32 - length)) - 1;
    return (field << length) == 0 || length == 32;
}

}  // namespace

// The picture is rounded up to whole blocks: a width of 100 gives 7 blocks and a pitch of 112.
// SliceStart reads height_ and sliceCount_, so both must be declared before picture_.
ReferenceAlphaDecoder::ReferenceAlphaDecoder(uint32_t width, uint32_t height, uint32_t sliceCount)
    : width_(width),
      height_(height),
      sliceCount_(sliceCount),
      blocksPerRow_((width + kBlock - 1) / kBlock),
      pitch_(blocksPerRow_ * kBlock),
      picture_(static_cast<size_t>(pitch_) * SliceStart(sliceCount) * kBlock, 0) {}

// Also called with slice equal to the slice count, where the result is the end of the last slice.
uint32_t ReferenceAlphaDecoder::SliceStart(uint32_t slice) const {
    return HLX::alpha::AlphaCoder::SliceFirstBlockRow(height_, sliceCount_, slice);
}

// Cuts off the padding at the right and bottom, giving rows packed at width_.
std::vector<uint8_t> ReferenceAlphaDecoder::Plane() const {
    std::vector<uint8_t> plane(static_cast<size_t>(width_) * height_);
    for (uint32_t y = 0; y < height_; ++y)
        std::copy_n(&picture_[static_cast<size_t>(y) * pitch_], width_, &plane[static_cast<size_t>(y) * width_]);
    return plane;
}

bool ReferenceAlphaDecoder::Decode(const uint8_t* data, size_t size, std::string* error) {
    slices_.clear();
    size_t at = 0;
    bool key = false;
    for (uint32_t s = 0; s < sliceCount_; ++s) {
        DecodedSlice slice;
        slice.offset = at;
        const size_t startCode = s == 0 ? 4 : 3;
        // The 8 bytes are the NAL byte, the 4-byte first-unit field and the 3-byte payload length,
        // so no header read below can pass the end. The comma expression sets the message and then
        // returns false, so error must not be null.
        if (at + startCode + 8 > size) return *error = "slice header past the end", false;
        for (size_t i = 0; i + 1 < startCode; ++i)
            if (data[at + i] != 0) return *error = "bad start code", false;
        if (data[at + startCode - 1] != 1) return *error = "bad start code", false;
        at += startCode;
        slice.nal = data[at++];
        if (slice.nal != 5 && slice.nal != 1) return *error = "bad NAL header", false;
        if (s == 0) key = slice.nal == 5;
        if ((slice.nal == 5) != key) return *error = "slices disagree on the frame kind", false;
        const uint32_t field =
            (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
        at += 4;
        if (!ReadUe(field, &slice.firstUnit)) return *error = "bad first-unit field", false;
        if (slice.firstUnit != blocksPerRow_ * SliceStart(s)) return *error = "wrong first unit", false;
        slice.payloadBytes = (uint32_t{data[at]} << 16) | (uint32_t{data[at + 1]} << 8) | data[at + 2];
        at += 3;
        // A payload of at least one byte is what lets the mode be read here and the five marker
        // and mode bits be read unchecked in DecodePayload.
        if (slice.payloadBytes == 0 || at + slice.payloadBytes > size) return *error = "payload past the end", false;
        slice.mode = data[at] >> 3 & 3u;
        if (!DecodePayload(data + at, slice.payloadBytes, s, key, error)) return false;
        at += slice.payloadBytes;
        slices_.push_back(slice);
    }
    if (at != size) return *error = "bytes after the last slice", false;
    return true;
}

bool ReferenceAlphaDecoder::DecodePayload(const uint8_t* payload, size_t size, uint32_t slice, bool key,
                                          std::string* error) {
    BitReader bits(payload, size);
    uint32_t marker = 0, mode = 0;
    bits.Get(3, &marker);
    bits.Get(2, &mode);
    if (marker != 7) return *error = "bad marker", false;
    const uint32_t firstRow = SliceStart(slice) * kBlock;
    const uint32_t blockRows = SliceStart(slice + 1) - SliceStart(slice);
    const uint32_t rows = blockRows * kBlock;
    // Mode 2 codes block by block. The others settle the whole slice at once: 0 is transparent, 1
    // a single value, and 3 leaves the previous frame's rows in place, which a key frame may not
    // depend on.
    if (mode != 2) {
        uint32_t value = 0;
        if (mode == 1 && !bits.Get(8, &value)) return *error = "uniform value missing", false;
        if (mode == 3 && key) return *error = "unchanged slice in a key frame", false;
        if (mode == 3) return true;
        const uint8_t alpha = mode == 0 ? 0 : HLX::alpha::UniformAlpha(value);
        for (uint32_t y = firstRow; y < firstRow + rows; ++y) std::fill_n(&At(0, y), pitch_, alpha);
        return true;
    }
    for (uint32_t by = 0; by < blockRows; ++by) {
        for (uint32_t bx = 0; bx < blocksPerRow_; ++bx) {
            const uint32_t x0 = bx * kBlock;
            const uint32_t y0 = firstRow + by * kBlock;
            uint32_t coded = 0, uniform = 0;
            // The two flags give four block kinds: 00 transparent, 01 one value, 11 unchanged
            // since the previous frame, 10 coded samples.
            if (!bits.Get(1, &coded) || !bits.Get(1, &uniform)) return *error = "block flags missing", false;
            if (!coded) {
                uint32_t value = 0;
                if (uniform && !bits.Get(8, &value)) return *error = "uniform block value missing", false;
                const uint8_t alpha = uniform ? HLX::alpha::UniformAlpha(value) : 0;
                for (uint32_t y = y0; y < y0 + kBlock; ++y) std::fill_n(&At(x0, y), kBlock, alpha);
                continue;
            }
            if (uniform) {
                if (key) return *error = "unchanged block in a key frame", false;
                continue;
            }
            uint32_t runs = 0;
            if (!bits.Get(1, &runs)) return *error = "block form missing", false;
            uint8_t residual[kBlock * kBlock];
            int16_t fixed[kBlock * kBlock];  // alpha 0 or 255 sent as itself, else -1
            if (runs) {
                uint32_t k = 0;
                // A run is a byte holding its length less one, then its residual: 03 80 is four
                // residuals of 128. A first byte of FF is an escape, followed by length and a 0 or
                // 1 for exact alpha 0 or 255, so FF FF 01 fills the block with 255.
                while (k < kBlock * kBlock) {
                    uint32_t first = 0, value = 0;
                    if (!bits.Get(8, &first)) return *error = "run list cut short", false;
                    const bool escape = first == 0xFF;
                    uint32_t length = first;
                    if (escape && !bits.Get(8, &length)) return *error = "run list cut short", false;
                    if (!bits.Get(8, &value)) return *error = "run list cut short", false;
                    if (escape && value > 1) return *error = "bad escaped value", false;
                    // Keeps writes inside the two arrays; with the loop condition, the runs must
                    // cover exactly 256 samples.
                    if (k + length + 1 > kBlock * kBlock) return *error = "run past the block", false;
                    for (uint32_t i = 0; i <= length; ++i, ++k) {
                        const uint32_t p = Serpentine(k);
                        residual[p] = static_cast<uint8_t>(escape ? (value ? 255 : 0) : value);
                        fixed[p] = static_cast<int16_t>(escape ? (value ? 255 : 0) : -1);
                    }
                }
            } else {
                // Raw samples come in plain row order, not along the serpentine.
                for (uint32_t i = 0; i < kBlock * kBlock; ++i) {
                    uint32_t value = 0;
                    if (!bits.Get(8, &value)) return *error = "raw block cut short", false;
                    residual[i] = static_cast<uint8_t>(value);
                    fixed[i] = static_cast<int16_t>(value == 0 || value == 255 ? value : -1);
                }
            }
            // by counts from the slice's first row, so prediction never reaches into the slice
            // above.
            const bool predicted = x0 != 0 && by != 0;
            for (uint32_t i = 0; i < kBlock * kBlock; ++i) {
                const uint32_t c = i % kBlock;
                const uint32_t x = x0 + c;
                const uint32_t y = y0 + i / kBlock;
                if (fixed[i] >= 0) {
                    At(x, y) = static_cast<uint8_t>(fixed[i]);
                    continue;
                }
                int32_t prediction;
                if (!key) {
                    // This sample is not yet overwritten, so it still holds the previous frame's
                    // alpha.
                    prediction = At(x, y);
                } else if (!predicted) {
                    // The cast wraps modulo 256, so a residual of 50 gives -156, stored as 100.
                    At(x, y) = static_cast<uint8_t>(2 * residual[i] - 256);
                    continue;
                } else {
                    // In the block's last column the upper right neighbour may lie in a block not
                    // yet decoded, so the left one counts twice instead and the weights still add
                    // up to four.
                    const uint32_t sum = c < kBlock - 1
                                             ? At(x - 1, y) + At(x - 1, y - 1) + At(x, y - 1) + At(x + 1, y - 1)
                                             : At(x - 1, y - 1) + 2u * At(x - 1, y) + At(x, y - 1);
                    prediction = static_cast<int32_t>(0.25f * static_cast<float>(sum));
                }
                // Residual 128 means no change and each step is worth two: prediction 100 with
                // residual 131 gives 106, while 250 with 140 would give 274 and is held at 255.
                At(x, y) = static_cast<uint8_t>(std::clamp((prediction & 255) + 2 * (residual[i] - 128), 0, 255));
            }
        }
    }
    return true;
}

}  // namespace alpha_test
