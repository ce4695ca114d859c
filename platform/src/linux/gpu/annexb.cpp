/*
 * Walks H.264 or HEVC byte streams split by start codes and rebuilds each packet in a uniform
 * layout. scan cuts the input into NAL units that point into the caller's buffer, and the type
 * predicates sort them. normalize drops SEI and incoming delimiters, moves parameter sets to the
 * front and writes 4-byte start codes throughout. Parameter sets persist between calls, so an IDR
 * packet arriving without them gets the last ones seen. Call reset when the stream or codec
 * changes.
 */
#include "plat/gpu/annexb.h"

#include <cstring>

namespace plat::gpu {
namespace {

// Finds the next 00 00 01 at or after pos; returns size when there is none.
size_t find_start_code(const uint8_t* data, size_t size, size_t pos) {
    while (pos + 3 <= size) {
        const void* hit = std::memchr(data + pos, 0x01, size - pos);
        if (!hit) return size;
        const size_t one = static_cast<const uint8_t*>(hit) - data;
        // Both zeros must lie at or after pos, which also keeps the two lookbacks in bounds. For
        // 00 00 00 01 67 from pos 0, one is 3 and the result is 1, not 0.
        if (one >= pos + 2 && data[one - 1] == 0 && data[one - 2] == 0) return one - 2;
        // A 01 byte cannot be one of the zeros of a later start code, so the search can resume
        // past it.
        pos = one + 1;
    }
    return size;
}

template <typename Fn>
void scan(VideoCodec codec, const uint8_t* data, size_t size, Fn&& fn) {
    size_t sc = find_start_code(data, size, 0);
    while (sc < size) {
        const size_t begin = sc + 3;
        const size_t next = find_start_code(data, size, begin);
        size_t end = next;
        while (end > begin && data[end - 1] == 0) --end;  // trailing zeros / next 4-byte start code
        // Empty units are skipped, which also guarantees that the type byte read below exists.
        if (end > begin) {
            NalUnit nal;
            nal.data = data + begin;
            nal.size = end - begin;
            nal.start_code_size = (sc > 0 && data[sc - 1] == 0) ? 4 : 3;
            nal.type = nal_type(codec, nal.data[0]);
            fn(nal);
        }
        sc = next;
    }
}

const uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

uint32_t nal_type(VideoCodec codec, uint8_t first) {
    // H.264 keeps the type in the low five bits (0x67 gives 7), HEVC in the six bits below the top
    // one (0x46 gives 35).
    return codec == VideoCodec::H264 ? (first & 0x1F) : ((first >> 1) & 0x3F);
}

void for_each_nal(VideoCodec codec, const uint8_t* data, size_t size, const std::function<void(const NalUnit&)>& fn) {
    scan(codec, data, size, fn);
}

bool is_parameter_set(VideoCodec codec, uint32_t t) {
    return codec == VideoCodec::H264 ? (t == 7 || t == 8) : (t >= 32 && t <= 34);
}
bool is_sei(VideoCodec codec, uint32_t t) {
    return codec == VideoCodec::H264 ? t == 6 : (t == 39 || t == 40);
}
bool is_aud(VideoCodec codec, uint32_t t) {
    return codec == VideoCodec::H264 ? t == 9 : t == 35;
}
bool is_idr(VideoCodec codec, uint32_t t) {
    return codec == VideoCodec::H264 ? t == 5 : (t == 19 || t == 20);
}
bool is_slice(VideoCodec codec, uint32_t t) {
    return codec == VideoCodec::H264 ? (t >= 1 && t <= 5) : t <= 31;
}

const std::vector<uint8_t>& access_unit_delimiter(VideoCodec codec) {
    // H.264: primary_pic_type 0 (I, P, B allowed), stop bit. HEVC: type 35,
    // layer 0, temporal id 1, pic_type 2, stop bit.
    static const std::vector<uint8_t> h264 = {0, 0, 0, 1, 0x09, 0x10};
    static const std::vector<uint8_t> hevc = {0, 0, 0, 1, 0x46, 0x01, 0x50};
    return codec == VideoCodec::H264 ? h264 : hevc;
}

void AnnexBNormalizer::reset(VideoCodec codec) {
    codec_ = codec;
    // Otherwise an IDR of the new stream could be prefixed with the old stream's sets.
    parameter_sets_.clear();
}

void AnnexBNormalizer::reserve(size_t bytes) {
    out_.reserve(bytes);
    nals_.reserve(64);
    parameter_sets_.reserve(1024);
    packet_sets_.reserve(1024);
}

void AnnexBNormalizer::append_nal(std::vector<uint8_t>& to, const uint8_t* nal, size_t size) {
    to.insert(to.end(), kStartCode, kStartCode + 4);
    to.insert(to.end(), nal, nal + size);
}

AnnexBNormalizer::Result AnnexBNormalizer::normalize(const uint8_t* data, size_t size, bool with_aud) {
    nals_.clear();
    packet_sets_.clear();
    bool idr = false;
    scan(codec_, data, size, [&](const NalUnit& nal) {
        if (is_sei(codec_, nal.type) || is_aud(codec_, nal.type)) return;
        if (is_parameter_set(codec_, nal.type)) {
            append_nal(packet_sets_, nal.data, nal.size);
            return;
        }
        if (is_idr(codec_, nal.type)) idr = true;
        nals_.push_back(nal);
    });
    // Replaces the whole cache instead of adding to it, so repeated sets do not pile up.
    if (!packet_sets_.empty()) parameter_sets_.assign(packet_sets_.begin(), packet_sets_.end());

    out_.clear();
    if (with_aud) {
        const auto& aud = access_unit_delimiter(codec_);
        out_.insert(out_.end(), aud.begin(), aud.end());
    }
    if (!packet_sets_.empty())
        out_.insert(out_.end(), packet_sets_.begin(), packet_sets_.end());
    else if (idr)
        out_.insert(out_.end(), parameter_sets_.begin(), parameter_sets_.end());
    for (const NalUnit& nal : nals_) append_nal(out_, nal.data, nal.size);
    // The pointer refers to out_, so the next normalize call overwrites what it shows.
    return Result{out_.data(), out_.size(), idr};
}

}  // namespace plat::gpu
