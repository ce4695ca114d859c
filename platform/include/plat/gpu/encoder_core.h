#pragma once
// One video encoder over libavcodec for both vendor kits.
//
// RGBA or BGRA pictures in, Annex B access units out, normalised to what a
// hardware encoder emits: 4-byte start codes before every NAL, no SEI, parameter
// sets before every IDR, real IDRs on request, no B-frames, one slice unless
// more are asked for, and an endless GOP (IDRs only on request and at the start).
//
// Encoders, in order of preference: the NVIDIA hardware encoder inside
// libavcodec when the machine has one, VA-API on the first DRM render node
// (AMD and Intel GPUs), else libx264/libx265. A hardware encoder that does not
// open falls back to the next. After drain() the
// encoder is opened again, so frames may follow a flush.
//
// Not thread-safe: one thread drives a core (the kits give it a worker).
#include <cstdint>
#include <memory>
#include <string>

#include "plat/gpu/annexb.h"
#include "plat/gpu/color_convert.h"
#include "plat/gpu/semi_planar.h"

struct AVFrame;  // libavcodec's picture

namespace plat::gpu {

enum class RateControl : uint32_t { ConstQP = 0, VBR = 1, CBR = 2 };
enum class EncoderBackend : uint32_t { Auto = 0, Software = 1, Hardware = 2 };

struct EncoderConfig {
    VideoCodec codec = VideoCodec::H264;
    uint32_t width = 0;   // even
    uint32_t height = 0;  // even
    uint32_t fps_num = 72;
    uint32_t fps_den = 1;
    RateControl rate_control = RateControl::VBR;
    uint32_t bitrate = 30'000'000;  // bit/s
    uint32_t max_bitrate = 0;       // bit/s; 0 means the bit rate
    uint32_t qp = 26;               // ConstQP only
    uint32_t slices = 1;
    // What the stream declares, as the bitstream codes it; 0 (or -1) leaves the
    // choice to the encoder. H.264 profile_idc 66 baseline, 77 main, 100 high;
    // HEVC 1 main, 2 main 10. level_idc is ten times the level (42 for 4.2) for
    // H.264, thirty times for HEVC (153 for 5.1).
    uint32_t profile_idc = 0;
    uint32_t level_idc = 0;
    int32_t cabac = -1;      // H.264 entropy coding: 1 CABAC, 0 CAVLC
    bool high_tier = false;  // HEVC
    bool emit_aud = false;   // an access-unit delimiter in front of every unit
    EncoderBackend backend = EncoderBackend::Auto;
    // Frame threads of the software encoder. Every thread past the first delays
    // each packet by one frame; 1 keeps one packet out per frame in, as hardware.
    uint32_t threads = 1;
    // Software speed preset ("ultrafast" keeps 72 Hz within reach of a CPU).
    std::string preset = "ultrafast";
};

// Room for one packet of this stream: the encoder's rate buffer bounds a frame
// (with headroom for parameter sets and delimiters), a raw picture bounds any
// rate. Buffers reserve this and grow only for a larger packet, so memory
// follows the bit rate rather than the picture size.
size_t packet_capacity_bytes(const EncoderConfig& config);

// A YUV 4:2:0 picture the encoder can take, sized for one core's configuration.
// Pictures outlive a reopen, so a pipeline can keep a ring of them.
class InputPicture {
public:
    // A picture of this size (even); null when out of memory.
    static std::unique_ptr<InputPicture> create(uint32_t width, uint32_t height);
    ~InputPicture();
    InputPicture(const InputPicture&) = delete;
    InputPicture& operator=(const InputPicture&) = delete;
    YuvImage image() const;
    uint32_t width() const;
    uint32_t height() const;
    // Converts an RGBA/BGRA picture of the same size into this one; false
    // when the sizes or the format do not fit.
    bool convert_from(const RgbImage& source, ColorConverter& converter);
    // Takes a converted two-plane picture of the same size (split_semi_planar);
    // false when it does not fit.
    bool copy_from(const SemiPlanarImage& source);

private:
    friend class EncoderCore;
    InputPicture() = default;
    void* frame_ = nullptr;  // the libavcodec frame
};

struct EncodedPacket {
    const uint8_t* data = nullptr;  // valid until the next call on the core
    size_t size = 0;
    int64_t pts = 0;  // the value given with the frame
    bool idr = false;
};

class EncoderCore {
public:
    EncoderCore();
    ~EncoderCore();
    EncoderCore(const EncoderCore&) = delete;
    EncoderCore& operator=(const EncoderCore&) = delete;

    // Opens the encoder; false with error() set when no encoder can be opened
    // for this configuration.
    bool open(const EncoderConfig& config);
    void close();
    bool is_open() const;
    const EncoderConfig& config() const { return config_; }
    // "libx264", "hevc_nvenc", ...
    const char* encoder_name() const;
    bool is_hardware() const;
    const std::string& error() const { return error_; }
    // Frames the encoder holds before the first packet comes out.
    uint32_t pipeline_delay() const;

    // A picture of the configured size; null when out of memory.
    std::unique_ptr<InputPicture> create_picture() const;
    // Converts an RGBA/BGRA picture into a picture, or into the core's own
    // picture (for callers that encode one picture at a time).
    bool convert(const RgbImage& source, InputPicture& target);
    bool convert(const RgbImage& source) { return own_ && convert(source, *own_); }
    // Encodes a picture. The tag comes back with its packet; force_idr makes
    // it an IDR with parameter sets; with_aud puts a delimiter in front.
    bool send(const InputPicture& picture, int64_t tag, bool force_idr, bool with_aud = false);
    bool send(int64_t tag, bool force_idr) { return own_ && send(*own_, tag, force_idr); }
    // The next finished packet, if any.
    bool receive(EncodedPacket* out);
    // Ends the stream: every held packet comes out through the callback, then
    // the encoder is opened again for more frames.
    template <typename Fn>
    bool drain(Fn&& on_packet) {
        if (!begin_drain()) return false;
        EncodedPacket packet;
        while (receive(&packet)) on_packet(packet);
        return reopen();
    }

private:
    struct State;
    bool begin_drain();
    bool reopen();
    bool open_with(const char* encoder_name);
    bool prepare_vaapi();
    ::AVFrame* upload_vaapi(::AVFrame* yuv420p);

    EncoderConfig config_;
    std::unique_ptr<State> state_;
    std::unique_ptr<InputPicture> own_;
    ColorConverter converter_;
    std::string error_;
};

// Whether a hardware encoder inside libavcodec could run here at all.
bool hardware_encoder_likely_present();

}  // namespace plat::gpu
