#pragma once
// RGBA/BGRA to 8-bit YUV 4:2:0 (I420), BT.709 limited range, for the encoders.
//
// Two implementations: our own integer kernel (two rows at a time, written so
// the compiler vectorises it) and libswscale. Both keep every
// buffer and context between frames, so converting allocates nothing.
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
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};  // Y, U, V
    int pitches[3] = {0, 0, 0};
    uint32_t width = 0;   // even
    uint32_t height = 0;  // even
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

    // False for a size mismatch, an odd size, an input format other than
    // R8G8B8A8/B8G8R8A8, or input rows that are not 4-byte aligned.
    bool convert(const RgbImage& src, const YuvImage& dst);
    ConversionMethod method() const { return method_; }

private:
    struct SwsState;
    ConversionMethod method_;
    std::unique_ptr<SwsState> sws_;
};

// The own kernel alone (also used by the benchmark).
void convert_rgb_to_i420(const RgbImage& src, const YuvImage& dst);

}  // namespace plat::gpu
