#include "plat/gpu/color_convert.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace plat::gpu {
namespace {

// BT.709 limited range in 8.8 fixed point.
constexpr int kYr = 47, kYg = 157, kYb = 16;
constexpr int kUr = -26, kUg = -87, kUb = 112;
constexpr int kVr = 112, kVg = -102, kVb = -10;

// Pixels are read as 32-bit words and split with shifts, which the compiler
// turns into vector code; the wrappers below are cloned for AVX2 and the
// clone is picked at run time.
template <int RShift, int BShift>
__attribute__((always_inline)) inline void convert_rows(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                                                        uint8_t* __restrict y0, uint8_t* __restrict y1,
                                                        uint8_t* __restrict u, uint8_t* __restrict v, uint32_t width) {
    const auto* p0 = reinterpret_cast<const uint32_t*>(row0);
    const auto* p1 = reinterpret_cast<const uint32_t*>(row1);
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t a = p0[x];
        const uint32_t b = p1[x];
        y0[x] = static_cast<uint8_t>(
            ((kYr * ((a >> RShift) & 0xFF) + kYg * ((a >> 8) & 0xFF) + kYb * ((a >> BShift) & 0xFF) + 128) >> 8) + 16);
        y1[x] = static_cast<uint8_t>(
            ((kYr * ((b >> RShift) & 0xFF) + kYg * ((b >> 8) & 0xFF) + kYb * ((b >> BShift) & 0xFF) + 128) >> 8) + 16);
    }
    for (size_t c = 0; c < width / 2; ++c) {
        const uint32_t a0 = p0[2 * c], a1 = p0[2 * c + 1], b0 = p1[2 * c], b1 = p1[2 * c + 1];
        auto channel = [&](int shift) {
            return int(((a0 >> shift) & 0xFF) + ((a1 >> shift) & 0xFF) + ((b0 >> shift) & 0xFF) +
                       ((b1 >> shift) & 0xFF));
        };
        const int r = channel(RShift);
        const int g = channel(8);
        const int bl = channel(BShift);
        // Sums of four samples: shift by 10 instead of 8; the offset keeps the
        // value positive so the shift rounds the same way for every sign.
        u[c] = static_cast<uint8_t>((kUr * r + kUg * g + kUb * bl + (128 << 10) + 512) >> 10);
        v[c] = static_cast<uint8_t>((kVr * r + kVg * g + kVb * bl + (128 << 10) + 512) >> 10);
    }
}

__attribute__((target_clones("avx2", "default"))) void convert_rows_rgba(const uint8_t* row0, const uint8_t* row1,
                                                                         uint8_t* y0, uint8_t* y1, uint8_t* u,
                                                                         uint8_t* v, uint32_t width) {
    convert_rows<0, 16>(row0, row1, y0, y1, u, v, width);
}

__attribute__((target_clones("avx2", "default"))) void convert_rows_bgra(const uint8_t* row0, const uint8_t* row1,
                                                                         uint8_t* y0, uint8_t* y1, uint8_t* u,
                                                                         uint8_t* v, uint32_t width) {
    convert_rows<16, 0>(row0, row1, y0, y1, u, v, width);
}

bool shapes_match(const RgbImage& src, const YuvImage& dst) {
    if (src.format != PixelFormat::R8G8B8A8_UNORM && src.format != PixelFormat::B8G8R8A8_UNORM) return false;
    if (!src.data || !dst.planes[0] || !dst.planes[1] || !dst.planes[2]) return false;
    // The kernel reads whole 32-bit pixels: rows must be 4-byte aligned.
    if (src.row_pitch < src.width * 4 || src.row_pitch % 4 || reinterpret_cast<uintptr_t>(src.data) % 4) return false;
    return src.width == dst.width && src.height == dst.height && src.width % 2 == 0 && src.height % 2 == 0 &&
           src.width > 0 && src.height > 0;
}

}  // namespace

void convert_rgb_to_i420(const RgbImage& src, const YuvImage& dst) {
    const bool rgba = src.format == PixelFormat::R8G8B8A8_UNORM;
    for (uint32_t y = 0; y < src.height; y += 2) {
        const uint8_t* row0 = src.data + uint64_t(y) * src.row_pitch;
        const uint8_t* row1 = row0 + src.row_pitch;
        uint8_t* y0 = dst.planes[0] + uint64_t(y) * dst.pitches[0];
        uint8_t* y1 = y0 + dst.pitches[0];
        uint8_t* u = dst.planes[1] + uint64_t(y / 2) * dst.pitches[1];
        uint8_t* v = dst.planes[2] + uint64_t(y / 2) * dst.pitches[2];
        if (rgba)
            convert_rows_rgba(row0, row1, y0, y1, u, v, src.width);
        else
            convert_rows_bgra(row0, row1, y0, y1, u, v, src.width);
    }
}

struct ColorConverter::SwsState {
    SwsContext* context = nullptr;
    uint32_t width = 0, height = 0;
    PixelFormat format = PixelFormat::Unknown;

    ~SwsState() { sws_freeContext(context); }

    bool prepare(const RgbImage& src) {
        if (context && width == src.width && height == src.height && format == src.format) return true;
        sws_freeContext(context);
        context = sws_alloc_context();
        if (!context) return false;
        const AVPixelFormat in_format = src.format == PixelFormat::R8G8B8A8_UNORM ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
        av_opt_set_int(context, "srcw", src.width, 0);
        av_opt_set_int(context, "srch", src.height, 0);
        av_opt_set_int(context, "src_format", in_format, 0);
        av_opt_set_int(context, "dstw", src.width, 0);
        av_opt_set_int(context, "dsth", src.height, 0);
        av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(context, "sws_flags", SWS_POINT, 0);
        if (sws_init_context(context, nullptr, nullptr) < 0) {
            sws_freeContext(context);
            context = nullptr;
            return false;
        }
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
        width = src.width;
        height = src.height;
        format = src.format;
        return true;
    }
};

ColorConverter::ColorConverter(ConversionMethod method) : method_(method) {}

ColorConverter::~ColorConverter() = default;

bool ColorConverter::convert(const RgbImage& src, const YuvImage& dst) {
    if (!shapes_match(src, dst)) return false;
    if (method_ == ConversionMethod::OwnKernel) {
        convert_rgb_to_i420(src, dst);
        return true;
    }
    if (!sws_) sws_ = std::make_unique<SwsState>();
    if (!sws_->prepare(src)) return false;
    // The legacy call converts straight between our buffers; the frame call
    // would want reference-counted frames and allocate for every picture.
    const uint8_t* src_planes[1] = {src.data};
    const int src_pitches[1] = {static_cast<int>(src.row_pitch)};
    const int rows =
        sws_scale(sws_->context, src_planes, src_pitches, 0, static_cast<int>(src.height), dst.planes, dst.pitches);
    return rows == static_cast<int>(src.height);
}

}  // namespace plat::gpu
