#pragma once
// RGBA/BGRA to YUV 4:2:0 for the encoders and the streaming plug-in's colour pass.
//
// Two implementations: our own integer kernel (two rows at a time, written so
// the compiler vectorises it, built for three instruction-set levels with the
// best one picked at run time; the 8-bit forms have explicit AVX2 and AVX-512
// code) and libswscale. Both keep every buffer and
// context between frames, so converting allocates nothing.
//
// The own kernel writes planar I420, NV12 (interleaved chroma), and P010/P016
// (16-bit samples, NV12 layout), in BT.709 limited range or YCoCg, and can copy
// the input's alpha into a plane of its own on the same pass.
#include <cstdint>
#include <memory>

#include "plat/gpu/format.h"

namespace plat::gpu {

struct RgbImage {
    const uint8_t* data = nullptr;
    uint32_t row_pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::R8G8B8A8_UNORM;  // or B8G8R8A8_UNORM
};

struct YuvImage {
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};  // Y, U, V (I420) or Y, UV (NV12, P010, P016)
    int pitches[3] = {0, 0, 0};                        // bytes
    uint32_t width = 0;                                // even
    uint32_t height = 0;                               // even
};

// How the output planes are laid out.
enum class YuvLayout : uint32_t {
    I420,  // 8-bit Y, U, V planes
    NV12,  // 8-bit Y plane, one plane of interleaved U/V pairs
    P010,  // as NV12 with 16-bit samples, 10 significant bits at the top
    P016,  // as NV12 with 16-bit samples, all 16 bits significant
};

// What the three output channels hold.
enum class YuvMatrix : uint32_t {
    Bt709Limited,  // Y'CbCr, BT.709, limited (video) range
    YCoCg,         // Y, Co, Cg in full range, chroma centred on half scale
};

struct YuvTarget {
    YuvLayout layout = YuvLayout::I420;
    YuvMatrix matrix = YuvMatrix::Bt709Limited;
    YuvImage image;
    // Optional: the input's alpha, 8-bit for I420/NV12 and 16-bit (exact
    // UNORM widening) for P010/P016.
    uint8_t* alpha = nullptr;
    int alpha_pitch = 0;
};

enum class ConversionMethod { OwnKernel, Swscale };

// The method the encoders use; chosen by the colour-conversion benchmark.
inline constexpr ConversionMethod kDefaultConversion = ConversionMethod::OwnKernel;

class ColorConverter {
public:
    explicit ColorConverter(ConversionMethod method = kDefaultConversion);
    ~ColorConverter();
    ColorConverter(const ColorConverter&) = delete;
    ColorConverter& operator=(const ColorConverter&) = delete;

    // I420 in BT.709 limited range. False for a size mismatch, an odd size, an
    // input format other than R8G8B8A8/B8G8R8A8, or input rows that are not
    // 4-byte aligned.
    bool convert(const RgbImage& src, const YuvImage& dst);
    // Any target. libswscale serves I420 and NV12 in BT.709 without alpha
    // only; it refuses the rest.
    bool convert(const RgbImage& src, const YuvTarget& dst);
    ConversionMethod method() const { return method_; }

private:
    struct SwsState;
    ConversionMethod method_;
    std::unique_ptr<SwsState> sws_;
};

// The own kernel alone, unchecked (also used by the benchmark).
void convert_rgb_to_i420(const RgbImage& src, const YuvImage& dst);
void convert_rgb_to_nv12(const RgbImage& src, const YuvImage& dst);

// The own kernel for any target, checked as ColorConverter::convert checks.
bool convert_rgb(const RgbImage& src, const YuvTarget& dst);
// Rows [first_row, end_row) only (both even), so callers can split a picture
// across threads; unchecked.
void convert_rgb_rows(const RgbImage& src, const YuvTarget& dst, uint32_t first_row, uint32_t end_row);

// The instruction-set levels the own kernel is built for. Every level gives
// the same bytes; only the speed differs.
enum class KernelLevel : uint32_t { Baseline, Avx2, Avx512 };
// The best level this processor runs; used unless another is pinned.
KernelLevel best_kernel_level();
KernelLevel kernel_level();
// Pins a level (tests compare levels, benchmarks measure them). False, and
// nothing changes, when the processor lacks it.
bool set_kernel_level(KernelLevel level);
const char* kernel_level_name(KernelLevel level);

}  // namespace plat::gpu
