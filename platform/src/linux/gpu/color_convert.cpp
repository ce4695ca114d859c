#include "plat/gpu/color_convert.h"

#include <atomic>
#include <tuple>

#include "color_rows.h"
#include "color_rows_avx.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace plat::gpu {
namespace {

using namespace color_rows;

// BT.709 limited range for 16-bit output: luma 4096..60160, chroma 4096..61440
// around 32768. 2^14 scale for one 8-bit sample; the sums are chosen so white
// lands on 60160 exactly and grey has no chroma (each chroma row sums to 0).
constexpr int kY16r = 765821, kY16g = 2576270, kY16b = 260076;
constexpr int kU16r = -422130, kU16g = -1420074, kU16b = 1842204;
constexpr int kV16r = 1842204, kV16g = -1673285, kV16b = -168919;

// One pixel's luma from its 32-bit word.
template <int RShift, int BShift, YuvLayout L, YuvMatrix M>
__attribute__((always_inline)) inline uint32_t luma(uint32_t p) {
    const int r = int((p >> RShift) & 0xFF), g = int((p >> 8) & 0xFF), b = int((p >> BShift) & 0xFF);
    if constexpr (M == YuvMatrix::YCoCg) {
        if constexpr (is_wide(L)) return uint32_t(((r + 2 * g + b) * 257 + 2) >> 2);
        return uint32_t((r + 2 * g + b + 2) >> 2);
    } else if constexpr (is_wide(L)) {
        return uint32_t(((kY16r * r + kY16g * g + kY16b * b + (1 << 13)) >> 14) + 4096);
    } else {
        return uint32_t(((kYr * r + kYg * g + kYb * b + 128) >> 8) + 16);
    }
}

// Chroma of a 2x2 block from the sums of its four samples per channel.
template <YuvLayout L, YuvMatrix M>
__attribute__((always_inline)) inline void chroma(int r, int g, int b, uint32_t& u, uint32_t& v) {
    if constexpr (M == YuvMatrix::YCoCg) {
        if constexpr (is_wide(L)) {
            // Full scale is 65535, so the top value is clamped rather than wrapped.
            const int co = ((r - b) * 257 + 4 * 65536) >> 3;
            const int cg = ((2 * g - r - b) * 257 + 8 * 65536) >> 4;
            u = uint32_t(co < 65535 ? co : 65535);
            v = uint32_t(cg < 65535 ? cg : 65535);
        } else {
            u = uint32_t((r - b + 1024) >> 3);
            v = uint32_t((2 * g - r - b + 2048) >> 4);
        }
    } else if constexpr (is_wide(L)) {
        u = uint32_t(((kU16r * r + kU16g * g + kU16b * b + (1 << 15)) >> 16) + 32768);
        v = uint32_t(((kV16r * r + kV16g * g + kV16b * b + (1 << 15)) >> 16) + 32768);
    } else {
        // Sums of four samples: shift by 10 instead of 8; the offset keeps the
        // value positive so the shift rounds the same way for every sign.
        u = uint32_t((kUr * r + kUg * g + kUb * b + (128 << 10) + 512) >> 10);
        v = uint32_t((kVr * r + kVg * g + kVb * b + (128 << 10) + 512) >> 10);
    }
}

// P010 keeps the top 10 bits of the 16-bit value, rounded.
template <YuvLayout L>
__attribute__((always_inline)) inline uint16_t wide_sample(uint32_t v16) {
    if constexpr (L == YuvLayout::P010) return uint16_t(v16 + 32 > 0xFFFF ? 0xFFC0 : (v16 + 32) & 0xFFC0);
    return uint16_t(v16);
}

// Pixels are read as 32-bit words and split with shifts, which the compiler
// turns into vector code; each loop does one kind of store so it vectorises.
template <int RShift, int BShift, YuvLayout L, YuvMatrix M>
__attribute__((always_inline)) inline void convert_rows(const RowPair& a) {
    const uint32_t* __restrict p0 = a.in0;
    const uint32_t* __restrict p1 = a.in1;
    const uint32_t width = a.width;
    if constexpr (is_wide(L)) {
        auto* __restrict y0 = reinterpret_cast<uint16_t*>(a.y0);
        auto* __restrict y1 = reinterpret_cast<uint16_t*>(a.y1);
        for (uint32_t x = 0; x < width; ++x) {
            y0[x] = wide_sample<L>(luma<RShift, BShift, L, M>(p0[x]));
            y1[x] = wide_sample<L>(luma<RShift, BShift, L, M>(p1[x]));
        }
    } else if (a.a0) {
        // Alpha is taken on the same pass as luma, while the pixels are in
        // registers; a row per loop keeps the compiler's overlap checks few
        // enough that it still vectorises.
        for (const auto& [in, y, q] : {std::tuple{a.in0, a.y0, a.a0}, std::tuple{a.in1, a.y1, a.a1}}) {
            const uint32_t* __restrict p = in;
            uint8_t* __restrict y_out = y;
            uint8_t* __restrict q_out = q;
            for (uint32_t x = 0; x < width; ++x) {
                y_out[x] = static_cast<uint8_t>(luma<RShift, BShift, L, M>(p[x]));
                q_out[x] = uint8_t(p[x] >> 24);
            }
        }
    } else {
        uint8_t* __restrict y0 = a.y0;
        uint8_t* __restrict y1 = a.y1;
        for (uint32_t x = 0; x < width; ++x) {
            y0[x] = static_cast<uint8_t>(luma<RShift, BShift, L, M>(p0[x]));
            y1[x] = static_cast<uint8_t>(luma<RShift, BShift, L, M>(p1[x]));
        }
    }
    // Byte stores may alias anything, the RowPair included: with its pointers
    // in restrict locals the compiler need not reload them and can vectorise.
    uint8_t* __restrict c0 = a.c0;
    uint8_t* __restrict c1 = a.c1;
    auto* __restrict wide_c0 = reinterpret_cast<uint16_t*>(a.c0);
    for (uint32_t c = 0; c < width / 2; ++c) {
        const uint32_t a0 = p0[2 * c], a1 = p0[2 * c + 1], b0 = p1[2 * c], b1 = p1[2 * c + 1];
        auto sum = [&](int shift) {
            return int(((a0 >> shift) & 0xFF) + ((a1 >> shift) & 0xFF) + ((b0 >> shift) & 0xFF) +
                       ((b1 >> shift) & 0xFF));
        };
        uint32_t u, v;
        chroma<L, M>(sum(RShift), sum(8), sum(BShift), u, v);
        if constexpr (L == YuvLayout::I420) {
            c0[c] = static_cast<uint8_t>(u);
            c1[c] = static_cast<uint8_t>(v);
        } else if constexpr (L == YuvLayout::NV12) {
            c0[2 * c] = static_cast<uint8_t>(u);
            c0[2 * c + 1] = static_cast<uint8_t>(v);
        } else {
            wide_c0[2 * c] = wide_sample<L>(u);
            wide_c0[2 * c + 1] = wide_sample<L>(v);
        }
    }
    if constexpr (is_wide(L)) {
        if (!a.a0) return;
        auto* __restrict q0 = reinterpret_cast<uint16_t*>(a.a0);
        auto* __restrict q1 = reinterpret_cast<uint16_t*>(a.a1);
        for (uint32_t x = 0; x < width; ++x) {
            q0[x] = uint16_t((p0[x] >> 24) * 257);
            q1[x] = uint16_t((p1[x] >> 24) * 257);
        }
    }
}

using RowKernel = void (*)(const RowPair&);

// One copy of the kernels per instruction-set level, dispatched through a
// table rather than ifunc clones: the table is filled on first use (an ifunc
// resolver runs while the program loads, before ThreadSanitizer's runtime
// exists), and tests can call every level explicitly.
template <int RShift, int BShift, YuvLayout L, YuvMatrix M>
void rows_baseline(const RowPair& a) {
    convert_rows<RShift, BShift, L, M>(a);
}
// The 8-bit forms have explicit vector code for rows wide enough for its step.
template <int RShift, int BShift, YuvLayout L, YuvMatrix M>
__attribute__((target("arch=x86-64-v3"))) void rows_avx2(const RowPair& a) {
    if constexpr (!is_wide(L)) {
        if (a.width >= avx2::kChunk) return avx2::rows8<RShift, L, M>(a);
    }
    convert_rows<RShift, BShift, L, M>(a);
}
// Generic tuning keeps 256-bit vectors even with AVX-512; the full width is
// what makes this copy worth having.
template <int RShift, int BShift, YuvLayout L, YuvMatrix M>
__attribute__((target("arch=x86-64-v4,prefer-vector-width=512"))) void rows_avx512(const RowPair& a) {
    if constexpr (!is_wide(L)) {
        if (a.width >= avx512::kChunk) return avx512::rows8<RShift, L, M>(a);
    }
    convert_rows<RShift, BShift, L, M>(a);
}

constexpr int kLevels = 3, kOrders = 2, kLayouts = 4, kMatrices = 2;

template <int RShift, int BShift, YuvLayout L, YuvMatrix M>
constexpr RowKernel pick(KernelLevel level) {
    switch (level) {
        case KernelLevel::Avx512:
            return &rows_avx512<RShift, BShift, L, M>;
        case KernelLevel::Avx2:
            return &rows_avx2<RShift, BShift, L, M>;
        case KernelLevel::Baseline:
            break;
    }
    return &rows_baseline<RShift, BShift, L, M>;
}

template <int RShift, int BShift>
constexpr void fill_order(RowKernel (&table)[kLayouts][kMatrices], KernelLevel level) {
    table[0][0] = pick<RShift, BShift, YuvLayout::I420, YuvMatrix::Bt709Limited>(level);
    table[0][1] = pick<RShift, BShift, YuvLayout::I420, YuvMatrix::YCoCg>(level);
    table[1][0] = pick<RShift, BShift, YuvLayout::NV12, YuvMatrix::Bt709Limited>(level);
    table[1][1] = pick<RShift, BShift, YuvLayout::NV12, YuvMatrix::YCoCg>(level);
    table[2][0] = pick<RShift, BShift, YuvLayout::P010, YuvMatrix::Bt709Limited>(level);
    table[2][1] = pick<RShift, BShift, YuvLayout::P010, YuvMatrix::YCoCg>(level);
    table[3][0] = pick<RShift, BShift, YuvLayout::P016, YuvMatrix::Bt709Limited>(level);
    table[3][1] = pick<RShift, BShift, YuvLayout::P016, YuvMatrix::YCoCg>(level);
}

struct KernelTable {
    RowKernel kernels[kLevels][kOrders][kLayouts][kMatrices] = {};
    constexpr KernelTable() {
        for (int l = 0; l < kLevels; ++l) {
            fill_order<0, 16>(kernels[l][0], KernelLevel(l));  // R8G8B8A8: red in the low byte
            fill_order<16, 0>(kernels[l][1], KernelLevel(l));  // B8G8R8A8
        }
    }
};
constexpr KernelTable kTable;

KernelLevel detect_level() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) return KernelLevel::Avx512;
    if (__builtin_cpu_supports("x86-64-v3")) return KernelLevel::Avx2;
    return KernelLevel::Baseline;
}

std::atomic<int> g_level{-1};

KernelLevel current_level() {
    int level = g_level.load(std::memory_order_relaxed);
    if (level < 0) {
        level = int(detect_level());
        g_level.store(level, std::memory_order_relaxed);
    }
    return KernelLevel(level);
}

bool image_matches(const RgbImage& src) {
    if (src.format != PixelFormat::R8G8B8A8_UNORM && src.format != PixelFormat::B8G8R8A8_UNORM) return false;
    if (!src.data) return false;
    // The kernel reads whole 32-bit pixels: rows must be 4-byte aligned.
    return src.row_pitch >= src.width * 4 && src.row_pitch % 4 == 0 && reinterpret_cast<uintptr_t>(src.data) % 4 == 0;
}

bool shapes_match(const RgbImage& src, const YuvImage& dst, bool planar_chroma) {
    if (!image_matches(src)) return false;
    if (!dst.planes[0] || !dst.planes[1] || (planar_chroma && !dst.planes[2])) return false;
    return src.width == dst.width && src.height == dst.height && src.width % 2 == 0 && src.height % 2 == 0 &&
           src.width > 0 && src.height > 0;
}

bool target_matches(const RgbImage& src, const YuvTarget& dst) {
    if (uint32_t(dst.layout) > uint32_t(YuvLayout::P016) || uint32_t(dst.matrix) > uint32_t(YuvMatrix::YCoCg))
        return false;
    if (!shapes_match(src, dst.image, dst.layout == YuvLayout::I420)) return false;
    if (!is_wide(dst.layout)) return true;
    // 16-bit samples are stored as whole words.
    for (int p = 0; p < 2; ++p)
        if (reinterpret_cast<uintptr_t>(dst.image.planes[p]) % 2 || dst.image.pitches[p] % 2) return false;
    return !dst.alpha || (reinterpret_cast<uintptr_t>(dst.alpha) % 2 == 0 && dst.alpha_pitch % 2 == 0);
}

}  // namespace

KernelLevel best_kernel_level() {
    static const KernelLevel best = detect_level();
    return best;
}

KernelLevel kernel_level() {
    return current_level();
}

bool set_kernel_level(KernelLevel level) {
    if (uint32_t(level) > uint32_t(best_kernel_level())) return false;
    g_level.store(int(level), std::memory_order_relaxed);
    return true;
}

const char* kernel_level_name(KernelLevel level) {
    switch (level) {
        case KernelLevel::Avx512:
            return "avx512";
        case KernelLevel::Avx2:
            return "avx2";
        case KernelLevel::Baseline:
            break;
    }
    return "baseline";
}

void convert_rgb_rows(const RgbImage& src, const YuvTarget& dst, uint32_t first_row, uint32_t end_row) {
    const int order = src.format == PixelFormat::R8G8B8A8_UNORM ? 0 : 1;
    const RowKernel kernel = kTable.kernels[int(current_level())][order][int(dst.layout)][int(dst.matrix)];
    const YuvImage& out = dst.image;
    const bool planar = dst.layout == YuvLayout::I420;
    RowPair rows{};
    rows.width = src.width;
    for (uint32_t y = first_row; y + 1 < end_row; y += 2) {
        const uint8_t* in = src.data + uint64_t(y) * src.row_pitch;
        rows.in0 = reinterpret_cast<const uint32_t*>(in);
        rows.in1 = reinterpret_cast<const uint32_t*>(in + src.row_pitch);
        rows.y0 = out.planes[0] + int64_t(y) * out.pitches[0];
        rows.y1 = rows.y0 + out.pitches[0];
        rows.c0 = out.planes[1] + int64_t(y / 2) * out.pitches[1];
        rows.c1 = planar ? out.planes[2] + int64_t(y / 2) * out.pitches[2] : nullptr;
        if (dst.alpha) {
            rows.a0 = dst.alpha + int64_t(y) * dst.alpha_pitch;
            rows.a1 = rows.a0 + dst.alpha_pitch;
        }
        kernel(rows);
    }
}

void convert_rgb_to_i420(const RgbImage& src, const YuvImage& dst) {
    convert_rgb_rows(src, YuvTarget{YuvLayout::I420, YuvMatrix::Bt709Limited, dst, nullptr, 0}, 0, src.height);
}

void convert_rgb_to_nv12(const RgbImage& src, const YuvImage& dst) {
    convert_rgb_rows(src, YuvTarget{YuvLayout::NV12, YuvMatrix::Bt709Limited, dst, nullptr, 0}, 0, src.height);
}

bool convert_rgb(const RgbImage& src, const YuvTarget& dst) {
    if (!target_matches(src, dst)) return false;
    convert_rgb_rows(src, dst, 0, src.height);
    return true;
}

struct ColorConverter::SwsState {
    SwsContext* context = nullptr;
    uint32_t width = 0, height = 0;
    PixelFormat format = PixelFormat::Unknown;
    YuvLayout layout = YuvLayout::I420;

    ~SwsState() { sws_freeContext(context); }

    bool prepare(const RgbImage& src, YuvLayout out_layout) {
        if (context && width == src.width && height == src.height && format == src.format && layout == out_layout)
            return true;
        sws_freeContext(context);
        context = sws_alloc_context();
        if (!context) return false;
        const AVPixelFormat in_format = src.format == PixelFormat::R8G8B8A8_UNORM ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
        const AVPixelFormat out_format = out_layout == YuvLayout::NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
        av_opt_set_int(context, "srcw", src.width, 0);
        av_opt_set_int(context, "srch", src.height, 0);
        av_opt_set_int(context, "src_format", in_format, 0);
        av_opt_set_int(context, "dstw", src.width, 0);
        av_opt_set_int(context, "dsth", src.height, 0);
        av_opt_set_int(context, "dst_format", out_format, 0);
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
        layout = out_layout;
        return true;
    }
};

ColorConverter::ColorConverter(ConversionMethod method) : method_(method) {}

ColorConverter::~ColorConverter() = default;

bool ColorConverter::convert(const RgbImage& src, const YuvImage& dst) {
    return convert(src, YuvTarget{YuvLayout::I420, YuvMatrix::Bt709Limited, dst, nullptr, 0});
}

bool ColorConverter::convert(const RgbImage& src, const YuvTarget& dst) {
    if (!target_matches(src, dst)) return false;
    if (method_ == ConversionMethod::OwnKernel) {
        convert_rgb_rows(src, dst, 0, src.height);
        return true;
    }
    const bool sws_can = (dst.layout == YuvLayout::I420 || dst.layout == YuvLayout::NV12) &&
                         dst.matrix == YuvMatrix::Bt709Limited && !dst.alpha;
    if (!sws_can) return false;
    if (!sws_) sws_ = std::make_unique<SwsState>();
    if (!sws_->prepare(src, dst.layout)) return false;
    // The legacy call converts straight between our buffers; the frame call
    // would want reference-counted frames and allocate for every picture.
    const uint8_t* src_planes[1] = {src.data};
    const int src_pitches[1] = {static_cast<int>(src.row_pitch)};
    const int rows = sws_scale(sws_->context, src_planes, src_pitches, 0, static_cast<int>(src.height),
                               dst.image.planes, dst.image.pitches);
    return rows == static_cast<int>(src.height);
}

}  // namespace plat::gpu
