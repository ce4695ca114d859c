#pragma once
// Annex B bitstream helpers: NAL iteration and the normaliser that makes a
// software encoder's output look like a hardware encoder's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace plat::gpu {

enum class VideoCodec : uint32_t { H264 = 0, HEVC = 1 };

struct NalUnit {
    const uint8_t* data = nullptr;  // first byte of the NAL header
    size_t size = 0;                // without start code and trailing zero bytes
    uint32_t start_code_size = 0;   // 3 or 4
    uint32_t type = 0;
};

uint32_t nal_type(VideoCodec codec, uint8_t first_header_byte);
// Calls back once per NAL unit of an Annex B buffer, in order.
void for_each_nal(VideoCodec codec, const uint8_t* data, size_t size, const std::function<void(const NalUnit&)>& fn);

bool is_parameter_set(VideoCodec codec, uint32_t type);  // SPS/PPS, and VPS for HEVC
bool is_sei(VideoCodec codec, uint32_t type);
bool is_aud(VideoCodec codec, uint32_t type);
bool is_idr(VideoCodec codec, uint32_t type);    // H.264 5; HEVC 19, 20
bool is_slice(VideoCodec codec, uint32_t type);  // coded picture data

// The 6-byte (H.264) or 7-byte (HEVC) access-unit delimiter with its start code.
const std::vector<uint8_t>& access_unit_delimiter(VideoCodec codec);

// Rewrites one access unit: 4-byte start codes before every NAL, no SEI, no
// delimiter unless asked for (then one at the front), the newest parameter sets
// in front of every IDR that came without them. Keeps its buffers between calls,
// so after the first frames it allocates nothing.
class AnnexBNormalizer {
public:
    explicit AnnexBNormalizer(VideoCodec codec = VideoCodec::H264) : codec_(codec) {}
    void reset(VideoCodec codec);
    void reserve(size_t bytes);

    struct Result {
        const uint8_t* data;
        size_t size;
        bool idr;
    };
    // The result stays valid until the next call.
    Result normalize(const uint8_t* data, size_t size, bool with_aud);

private:
    void append_nal(std::vector<uint8_t>& to, const uint8_t* nal, size_t size);

    VideoCodec codec_;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> parameter_sets_;  // newest VPS/SPS/PPS, with start codes
    std::vector<uint8_t> packet_sets_;     // the sets found in the current unit
    std::vector<NalUnit> nals_;
};

}  // namespace plat::gpu
