#pragma once
// Helpers of the graphics tests: test pictures, bitstream checks, ffprobe.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plat/gpu/annexb.h"
#include "plat/gpu/device.h"

namespace gputest {

// A device on a software adapter.
plat::gpu::Ref<plat::gpu::Device> make_device();

// An RGBA picture that changes with n (moving bars and a gradient), so every
// frame is different and codecs have real work.
plat::gpu::Ref<plat::gpu::Texture2D> make_picture(
    plat::gpu::Device& device, uint32_t width, uint32_t height, uint32_t n,
    plat::gpu::PixelFormat format = plat::gpu::PixelFormat::R8G8B8A8_UNORM);
// Writes the picture pattern for frame n into an existing RGBA/BGRA texture.
void paint(plat::gpu::Texture2D& texture, uint32_t n);

struct UnitFacts {
    size_t nals = 0;
    size_t slices = 0;
    size_t sei = 0;
    size_t aud = 0;
    size_t parameter_sets = 0;
    size_t short_start_codes = 0;
    bool idr = false;
    std::vector<uint32_t> types;
};
UnitFacts inspect(plat::gpu::VideoCodec codec, const uint8_t* data, size_t size);

struct ProbedFrame {
    int key_frame = -1;
    std::string pict_type;
    int width = 0;
    int height = 0;
};
// Decodes a raw Annex B file with ffprobe; empty on failure (error set).
std::vector<ProbedFrame> probe_frames(const std::string& path, plat::gpu::VideoCodec codec, std::string* error);

// Decodes a raw Annex B file with ffmpeg: the mean luma (0-255) of each picture;
// empty on failure (error set).
std::vector<double> decode_mean_luma(const std::string& path, plat::gpu::VideoCodec codec, uint32_t width,
                                     uint32_t height, std::string* error);

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace gputest
