/*
 * Supplies the encoder tests with synthetic moving pictures and measures what comes out. Textures
 * are painted on the CPU through their mapped plane; inspect tallies the NAL units of encoded
 * bytes in memory, while probe_frames and decode_mean_luma run ffprobe and ffmpeg on a file, such
 * as one saved by write_file. When the tool fails, those two return an empty list and put its
 * output in error if the caller passed one.
 */
#include "gpu_test_util.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "process.h"
#include "whole_match.h"

// libx265 3.5 keeps a few blocks from x265_encoder_open that x265_encoder_close
// never frees; they are the library's, not ours.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks for this name
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

namespace gputest {

using namespace plat::gpu;

Ref<Device> make_device() {
    AdapterDesc adapter = software_adapter();
    Ref<Device> device;
    create_device(&adapter, device.put());
    return device;
}

void paint(Texture2D& texture, uint32_t n) {
    const TextureDesc& d = texture.desc();
    const bool bgra = d.format == PixelFormat::B8G8R8A8_UNORM;
    for (uint32_t y = 0; y < d.height; ++y) {
        // Rows are row_pitch bytes apart, which need not equal four times the width.
        uint8_t* row = texture.plane_data(0) + uint64_t(y) * texture.row_pitch();
        for (uint32_t x = 0; x < d.width; ++x) {
            // Bars 32 pixels wide move 8 pixels left per picture: the first bright one covers x 0
            // to 31 for n = 0 and x 0 to 23 for n = 1. The bars repeat after 8 pictures, but blue,
            // stepping by 37, still differs: at x = 0 it is 0 for n = 0 and 40 for n = 8.
            const bool bar = ((x + n * 8) / 32) % 2 == 0;
            const uint8_t r = static_cast<uint8_t>(bar ? 220 : (x * 255) / d.width);
            const uint8_t g = static_cast<uint8_t>((y * 255) / d.height);
            const uint8_t b = static_cast<uint8_t>((n * 37 + x / 4) & 0xFF);
            row[4 * x + 0] = bgra ? b : r;
            row[4 * x + 1] = g;
            row[4 * x + 2] = bgra ? r : b;
            row[4 * x + 3] = 255;
        }
    }
}

Ref<Texture2D> make_picture(Device& device, uint32_t width, uint32_t height, uint32_t n, PixelFormat format) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    Ref<Texture2D> texture;
    device.CreateTexture2D(desc, texture.put());
    // If creation leaves the Ref null, painting is skipped and the caller gets the null Ref.
    if (texture) paint(*texture, n);
    return texture;
}

UnitFacts inspect(VideoCodec codec, const uint8_t* data, size_t size) {
    UnitFacts facts;
    for_each_nal(codec, data, size, [&](const NalUnit& nal) {
        ++facts.nals;
        // Kept in stream order, so callers can check which NAL unit comes first or last.
        facts.types.push_back(nal.type);
        if (nal.start_code_size != 4) ++facts.short_start_codes;
        if (is_slice(codec, nal.type)) ++facts.slices;
        if (is_sei(codec, nal.type)) ++facts.sei;
        if (is_aud(codec, nal.type)) ++facts.aud;
        if (is_parameter_set(codec, nal.type)) ++facts.parameter_sets;
        if (is_idr(codec, nal.type)) facts.idr = true;
    });
    return facts;
}

std::vector<ProbedFrame> probe_frames(const std::string& path, VideoCodec codec, std::string* error) {
    const auto result = testsupport::run_process(
        {"ffprobe", "-v", "error", "-threads", "1", "-f", codec == VideoCodec::H264 ? "h264" : "hevc", "-i", path,
         "-show_frames", "-show_entries", "frame=key_frame,pict_type,width,height", "-of", "flat"},
        60000);
    if (result.exit_code != 0) {
        if (error) *error = result.output;
        return {};
    }
    // A frame's fields arrive on separate lines; keying by its index gathers them and sorts
    // numerically, so 10 follows 9.
    std::map<int, ProbedFrame> frames;
    // A line such as frames.frame.6.pict_type="I" yields 6, pict_type and I. The quotes are
    // optional because numbers are printed bare.
    const std::string line = R"re(frames\.frame\.([0-9]+)\.([A-Za-z0-9_]+)="?([^"]*)"?)re";
    std::istringstream in(result.output);
    std::string text;
    while (std::getline(in, text)) {
        std::vector<std::string> m;
        if (!testsupport::wholeMatch(text, line, &m)) continue;
        ProbedFrame& f = frames[std::stoi(m[0])];
        const std::string key = m[1];
        const std::string value = m[2];
        if (key == "key_frame")
            f.key_frame = std::stoi(value);
        else if (key == "pict_type")
            f.pict_type = value;
        else if (key == "width")
            f.width = std::stoi(value);
        else if (key == "height")
            f.height = std::stoi(value);
    }
    std::vector<ProbedFrame> list;
    list.reserve(frames.size());
    for (auto& [index, frame] : frames) list.push_back(frame);
    // A zero exit code with output but no frame lines still leaves the caller an explanation.
    if (error && !result.output.empty() && list.empty()) *error = result.output;
    return list;
}

std::vector<double> decode_mean_luma(const std::string& path, VideoCodec codec, uint32_t width, uint32_t height,
                                     std::string* error) {
    const std::string gray = path + ".gray";
    const auto result = testsupport::run_process(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-f", codec == VideoCodec::H264 ? "h264" : "hevc",
         "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", gray},
        60000);
    if (result.exit_code != 0) {
        if (error) *error = result.output;
        return {};
    }
    std::ifstream in(gray, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Raw gray output has one byte per pixel and no headers, so 320 by 256 gives 81920 bytes per
    // picture.
    const size_t picture = size_t{width} * height;
    std::vector<double> means;
    // A picture size of zero would never advance, so it skips the loop; a trailing partial picture
    // is dropped.
    for (size_t at = 0; picture && at + picture <= bytes.size(); at += picture) {
        uint64_t sum = 0;
        for (size_t i = at; i < at + picture; ++i) sum += bytes[i];
        means.push_back(static_cast<double>(sum) / static_cast<double>(picture));
    }
    return means;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace gputest
