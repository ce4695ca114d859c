/*
 * Encodes 4:2:0 pictures to H.264 or HEVC through libavcodec, on NVENC, VA-API or the x264 and
 * x265 libraries. open() checks the configuration, then tries encoders in turn through
 * open_with(), which fills a codec context and leaves the private options to one configure
 * function per encoder. Pictures go in through send() and come out of receive() as packets; the
 * two share the tag and AUD rings in State, indexed by pts. To end a stream, call begin_drain(),
 * then receive() until it returns false, then reopen() to continue on the same State.
 */
#include "plat/gpu/encoder_core.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <climits>
#include <string>

#include "plat/log_capture.h"

namespace plat::gpu {
namespace {

constexpr size_t kTagRing = 64;  // far more than any encoder's frame delay

// The result of av_strerror needs no check: for a code it does not know it still writes a generic
// message.
std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The first failing test decides the message, and *why is left alone on success. Sizes must be
// even because 4:2:0 chroma has half the width and height of luma. Constant QP passes with a zero
// bit rate, since set_rate() ignores the rate in that mode.
bool valid_config(const EncoderConfig& c, std::string* why) {
    if (c.width == 0 || c.height == 0 || c.width % 2 || c.height % 2)
        *why = "size must be even and non-zero";
    else if (c.width > 8192 || c.height > 8192)
        *why = "size above 8192";
    else if (c.fps_num == 0 || c.fps_den == 0)
        *why = "frame rate must be non-zero";
    else if (c.slices == 0 || c.slices > 32)
        *why = "slices must be 1 to 32";
    else if (c.qp > 51)
        *why = "qp above 51";
    else if (c.rate_control != RateControl::ConstQP && c.bitrate == 0)
        *why = "bit rate must be non-zero";
    else
        return true;
    return false;
}

// A max_bitrate that is zero or below the average counts as unset, so the peak is never lower than
// the average: 5000000 with a maximum of 0 gives 5000000.
uint32_t peak_of(const EncoderConfig& c) {
    return c.max_bitrate > c.bitrate ? c.max_bitrate : c.bitrate;
}

// The buffer size sets how far a single picture may exceed the average. CBR gets half a second of
// data, so 8000000 bit/s gives a buffer of 4000000 bits; VBR gets a full second at the peak rate.
// packet_capacity_bytes() relies on these sizes, so change them together.
void set_rate(AVCodecContext* ctx, const EncoderConfig& c) {
    if (c.rate_control == RateControl::ConstQP) return;
    ctx->bit_rate = c.bitrate;
    if (c.rate_control == RateControl::CBR) {
        ctx->rc_max_rate = c.bitrate;
        ctx->rc_buffer_size = static_cast<int>(c.bitrate / 2);
    } else {
        ctx->rc_max_rate = peak_of(c);
        ctx->rc_buffer_size = static_cast<int>(peak_of(c));
    }
}

// Null means the caller's value has no name here; the configure function then leaves the profile
// option unset.
const char* h264_profile_name(uint32_t idc) {
    switch (idc) {
        case 66:
            return "baseline";
        case 77:
            return "main";
        case 100:
            return "high";
        default:
            return nullptr;
    }
}

const char* hevc_profile_name(uint32_t idc) {
    switch (idc) {
        case 1:
            return "main";
        case 2:
            return "main10";
        default:
            return nullptr;
    }
}

// "4.2" for 42, "5.1" for 153 (HEVC).
std::string level_text(uint32_t idc, uint32_t per_level) {
    // per_level is the number of idc steps in one whole level: 10 for H.264 style numbers, 30 for
    // HEVC. For 123 and 30, 123 / 30 is 4 and the remainder 3 divided by 3 is 1, giving "4.1". A
    // per_level below 10 would divide by zero.
    return std::to_string(idc / per_level) + "." + std::to_string(idc % per_level / (per_level / 10));
}

// Private options hold what libavcodec exposes by name; the rest travels in one colon-separated
// x264-params string.
void configure_x264(AVCodecContext* ctx, const EncoderConfig& c) {
    void* priv = ctx->priv_data;
    av_opt_set(priv, "preset", c.preset.c_str(), 0);
    // The speed presets pick CAVLC and baseline; what the caller asks for comes
    // after them and wins.
    if (const char* profile = h264_profile_name(c.profile_idc)) av_opt_set(priv, "profile", profile, 0);
    if (c.level_idc != 0) ctx->level = static_cast<int>(c.level_idc);
    av_opt_set(priv, "tune", "zerolatency", 0);
    av_opt_set_int(priv, "forced-idr", 1, 0);
    // zerolatency turns on sliced threads (one slice per thread): back to one
    // slice unless asked; an endless GOP without scene-cut IDRs; headers on
    // every IDR.
    std::string params = "sliced-threads=0:keyint=infinite:scenecut=0:bframes=0:repeat-headers=1:aud=0:log=0";
    if (c.slices > 1) params += ":slices=" + std::to_string(c.slices);
    // A negative cabac leaves the choice to the encoder. Profile 66 is left out because baseline
    // does not allow CABAC.
    if (c.cabac >= 0 && c.profile_idc != 66) params += c.cabac ? ":cabac=1" : ":cabac=0";
    av_opt_set(priv, "x264-params", params.c_str(), 0);
    if (c.rate_control == RateControl::ConstQP) av_opt_set_int(priv, "qp", c.qp, 0);
    // With sliced threads off, x264 spreads whole frames over the threads, which holds back
    // threads - 1 pictures; pipeline_delay() reports that number.
    ctx->thread_count = static_cast<int>(c.threads);
}

// Unlike x264, the thread count, constant QP and level go into the params string here, so they
// must be appended before the string is handed over.
void configure_x265(AVCodecContext* ctx, const EncoderConfig& c) {
    void* priv = ctx->priv_data;
    av_opt_set(priv, "preset", c.preset.c_str(), 0);
    av_opt_set(priv, "tune", "zerolatency", 0);
    av_opt_set_int(priv, "forced-idr", 1, 0);
    std::string params = "info=0:keyint=-1:scenecut=0:open-gop=0:bframes=0:repeat-headers=1:aud=0:log-level=error";
    params += ":frame-threads=" + std::to_string(c.threads);
    if (c.slices > 1) params += ":slices=" + std::to_string(c.slices);
    if (c.rate_control == RateControl::ConstQP) params += ":qp=" + std::to_string(c.qp);
    if (c.level_idc != 0) params += ":level-idc=" + level_text(c.level_idc, 30);
    if (c.high_tier) params += ":high-tier=1";
    av_opt_set(priv, "x265-params", params.c_str(), 0);
    if (const char* profile = hevc_profile_name(c.profile_idc)) av_opt_set(priv, "profile", profile, 0);
}

// The preset is fixed for low delay and c.preset is not used. Bit rates are already in the context
// from set_rate(); only the mode is chosen here.
void configure_nvenc(AVCodecContext* ctx, const EncoderConfig& c) {
    void* priv = ctx->priv_data;
    av_opt_set(priv, "preset", "p1", 0);
    av_opt_set(priv, "tune", "ull", 0);
    av_opt_set_int(priv, "zerolatency", 1, 0);
    av_opt_set_int(priv, "forced-idr", 1, 0);
    const char* rc = c.rate_control == RateControl::ConstQP ? "constqp"
                     : c.rate_control == RateControl::CBR   ? "cbr"
                                                            : "vbr";
    av_opt_set(priv, "rc", rc, 0);
    if (c.rate_control == RateControl::ConstQP) av_opt_set_int(priv, "qp", c.qp, 0);
    ctx->slices = static_cast<int>(c.slices);
    // Key frames come only when send() forces one, as the interval is never reached in practice.
    ctx->gop_size = INT_MAX;
}

void configure_vaapi(AVCodecContext* ctx, const EncoderConfig& c) {
    void* priv = ctx->priv_data;
    const char* rc = c.rate_control == RateControl::ConstQP ? "CQP"
                     : c.rate_control == RateControl::CBR   ? "CBR"
                                                            : "VBR";
    av_opt_set(priv, "rc_mode", rc, 0);
    if (c.rate_control == RateControl::ConstQP) av_opt_set_int(priv, "qp", c.qp, 0);
    av_opt_set_int(priv, "async_depth", 1, 0);  // one picture at a time: no added delay
    // The encoder's own delimiters are off; receive() tells the normalizer for each packet whether
    // one is wanted.
    av_opt_set_int(priv, "aud", 0, 0);
    if (c.codec == VideoCodec::H264) av_opt_set_int(priv, "sei", 0, 0);
    ctx->slices = static_cast<int>(c.slices);
    // No periodic key frames; forced I pictures become IDRs.
    ctx->gop_size = 1 << 30;
}

constexpr const char* kRenderNode = "/dev/dri/renderD128";

// Tests only that the driver's control node exists. Opening the encoder can still fail, and open()
// then moves on to the next candidate.
bool nvidia_encoder_present() {
    return access("/dev/nvidiactl", F_OK) == 0;
}

bool vaapi_device_present() {
    return access(kRenderNode, F_OK) == 0;
}

}  // namespace

// A cheap hint from device nodes, without opening a device or a codec. True does not promise that
// open() will succeed with a hardware encoder.
bool hardware_encoder_likely_present() {
    return nvidia_encoder_present() || vaapi_device_present();
}

InputPicture::~InputPicture() {
    auto* frame = static_cast<AVFrame*>(frame_);
    av_frame_free(&frame);
}

// The frame is stored in the picture before its buffer is allocated, so the early return after a
// failed allocation frees it through the destructor.
std::unique_ptr<InputPicture> InputPicture::create(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return nullptr;
    std::unique_ptr<InputPicture> picture(new InputPicture);
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    picture->frame_ = f;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = static_cast<int>(width);
    f->height = static_cast<int>(height);
    if (av_frame_get_buffer(f, 64) < 0) return nullptr;
    return picture;
}

uint32_t InputPicture::width() const {
    return static_cast<uint32_t>(static_cast<const AVFrame*>(frame_)->width);
}

uint32_t InputPicture::height() const {
    return static_cast<uint32_t>(static_cast<const AVFrame*>(frame_)->height);
}

bool InputPicture::convert_from(const RgbImage& source, ColorConverter& converter) {
    // A no-op unless an encoder still holds the picture.
    if (av_frame_make_writable(static_cast<AVFrame*>(frame_)) < 0) return false;
    // image() must be called after the frame is made writable: that step may move the frame to new
    // buffers, and plane pointers taken earlier would point at the old ones.
    return converter.convert(source, image());
}

bool InputPicture::copy_from(const SemiPlanarImage& source) {
    if (av_frame_make_writable(static_cast<AVFrame*>(frame_)) < 0) return false;
    return split_semi_planar(source, image());
}

// A view, not a copy: the planes belong to the frame and stop being valid when the picture is
// destroyed or its buffers are replaced. Pitches come from linesize and can be larger than the
// plane's width because of alignment.
YuvImage InputPicture::image() const {
    YuvImage image;
    const auto* f = static_cast<const AVFrame*>(frame_);
    for (int i = 0; i < 3; ++i) {
        image.planes[i] = f->data[i];
        image.pitches[i] = f->linesize[i];
    }
    image.width = static_cast<uint32_t>(f->width);
    image.height = static_cast<uint32_t>(f->height);
    return image;
}

// Everything that lives as long as one opened encoder. It outlasts the codec context across
// reopen(), so pts values keep rising and the VA-API pool is reused. The destructor copes with a
// half-built State, since the libav free functions accept null pointers.
struct EncoderCore::State {
    const AVCodec* codec = nullptr;
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AnnexBNormalizer normalizer;
    // send() writes slot pts % 64 and receive() reads the same slot, so pts 70 uses slot 6. A slot
    // is reused after 64 pictures; an encoder must not hold back more than that.
    std::array<int64_t, kTagRing> tags{};
    std::array<bool, kTagRing> auds{};
    int64_t next_pts = 0;
    bool hardware = false;
    // VA-API: the device, its picture pool, and an NV12 picture that is
    // uploaded into a pool picture for every frame.
    bool vaapi = false;
    AVBufferRef* hw_device = nullptr;
    AVBufferRef* hw_frames = nullptr;
    AVFrame* nv12 = nullptr;
    AVFrame* hw_frame = nullptr;

    ~State() {
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        av_frame_free(&hw_frame);
        av_frame_free(&nv12);
        av_buffer_unref(&hw_frames);
        av_buffer_unref(&hw_device);
    }
};

// Defined here and not in the header because destroying state_ needs the complete State type.
EncoderCore::EncoderCore() = default;
EncoderCore::~EncoderCore() = default;

// State exists before a context does, and a failed open_with() leaves the context null, so both
// are tested.
bool EncoderCore::is_open() const {
    return state_ && state_->ctx;
}

const char* EncoderCore::encoder_name() const {
    return is_open() ? state_->codec->name : "";
}

bool EncoderCore::is_hardware() const {
    return is_open() && state_->hardware;
}

// Counts the pictures an encoder holds before its first packet: with 4 software threads it is 3.
// Hardware encoders and a closed core report 0.
uint32_t EncoderCore::pipeline_delay() const {
    return is_open() && !state_->hardware && config_.threads > 1 ? config_.threads - 1 : 0;
}

void EncoderCore::close() {
    state_.reset();
    own_.reset();
}

// Uses the size of the last configuration that passed the checks in open(), so pictures made here
// match what send() demands.
std::unique_ptr<InputPicture> EncoderCore::create_picture() const {
    return InputPicture::create(config_.width, config_.height);
}

// Replaces a running encoder. Candidates are tried in the order NVENC, VA-API, software; a
// Hardware backend never falls back to software, and a Software backend never touches the devices.
// If none opens, error_ keeps the message of the last attempt.
bool EncoderCore::open(const EncoderConfig& config) {
    close();
    error_.clear();
    if (!valid_config(config, &error_)) return false;
    config_ = config;
    state_ = std::make_unique<State>();
    state_->packet = av_packet_alloc();
    own_ = create_picture();
    if (!state_->packet || !own_) {
        error_ = "out of memory";
        close();
        return false;
    }
    state_->normalizer.reset(config.codec);
    // Room for one raw 4:2:0 picture, 3110400 bytes at 1920x1080. The cast comes first so that the
    // product is computed in size_t.
    state_->normalizer.reserve(size_t(config.width) * config.height * 3 / 2);

    const bool h264 = config.codec == VideoCodec::H264;
    const char* software = h264 ? "libx264" : "libx265";
    if (config.backend != EncoderBackend::Software) {
        if (nvidia_encoder_present() && open_with(h264 ? "h264_nvenc" : "hevc_nvenc")) return true;
        if (vaapi_device_present() && open_with(h264 ? "h264_vaapi" : "hevc_vaapi")) return true;
    }
    if (config.backend != EncoderBackend::Hardware && open_with(software)) return true;
    if (error_.empty()) error_ = "no encoder available";
    close();
    return false;
}

bool EncoderCore::open_with(const char* name) {
    State& s = *state_;
    // An earlier candidate or, in reopen(), the drained encoder may have left a context behind.
    // The failure paths below also end with a null context, which is what is_open() reports.
    avcodec_free_context(&s.ctx);
    s.codec = avcodec_find_encoder_by_name(name);
    if (!s.codec) {
        error_ = std::string(name) + " not built into libavcodec";
        return false;
    }
    s.ctx = avcodec_alloc_context3(s.codec);
    if (!s.ctx) {
        error_ = "out of memory";
        return false;
    }
    AVCodecContext* ctx = s.ctx;
    ctx->width = static_cast<int>(config_.width);
    ctx->height = static_cast<int>(config_.height);
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // The time base is the inverse of the frame rate, so one pts step is one frame and send() can
    // simply count upwards.
    ctx->time_base = AVRational{static_cast<int>(config_.fps_den), static_cast<int>(config_.fps_num)};
    ctx->framerate = AVRational{static_cast<int>(config_.fps_num), static_cast<int>(config_.fps_den)};
    ctx->max_b_frames = 0;
    // The hardware configure functions overwrite this; the software ones set their endless GOP in
    // the params string.
    ctx->gop_size = -1;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    ctx->color_range = AVCOL_RANGE_MPEG;
    set_rate(ctx, config_);
    const std::string encoder = name;
    s.vaapi = encoder.find("vaapi") != std::string::npos;
    s.hardware = s.vaapi || encoder.find("nvenc") != std::string::npos;
    if (s.vaapi) {
        if (!prepare_vaapi()) {
            avcodec_free_context(&s.ctx);
            return false;
        }
        ctx->pix_fmt = AV_PIX_FMT_VAAPI;
        // The context gets its own reference, released with it; State keeps the other one for
        // uploads and for a reopen.
        ctx->hw_frames_ctx = av_buffer_ref(s.hw_frames);
        configure_vaapi(ctx, config_);
    } else if (s.hardware)
        configure_nvenc(ctx, config_);
    else if (config_.codec == VideoCodec::H264)
        configure_x264(ctx, config_);
    else
        configure_x265(ctx, config_);

    const int rc = avcodec_open2(ctx, s.codec, nullptr);
    if (rc < 0) {
        error_ = std::string(name) + ": " + av_error_text(rc);
        plat_log(3, "encoder core: cannot open " + error_);
        avcodec_free_context(&s.ctx);
        return false;
    }
    return true;
}

// Builds the device, the pool of hardware pictures and the NV12 staging picture. Formats and sizes
// have to be set before the init and buffer calls, which allocate from them.
bool EncoderCore::prepare_vaapi() {
    State& s = *state_;
    if (s.hw_frames) return true;  // kept across a reopen
    int rc = av_hwdevice_ctx_create(&s.hw_device, AV_HWDEVICE_TYPE_VAAPI, kRenderNode, nullptr, 0);
    if (rc < 0) {
        error_ = "VA-API device: " + av_error_text(rc);
        return false;
    }
    s.hw_frames = av_hwframe_ctx_alloc(s.hw_device);
    s.nv12 = av_frame_alloc();
    s.hw_frame = av_frame_alloc();
    if (!s.hw_frames || !s.nv12 || !s.hw_frame) {
        error_ = "out of memory";
        return false;
    }
    auto* frames = reinterpret_cast<AVHWFramesContext*>(s.hw_frames->data);
    frames->format = AV_PIX_FMT_VAAPI;
    frames->sw_format = AV_PIX_FMT_NV12;
    frames->width = static_cast<int>(config_.width);
    frames->height = static_cast<int>(config_.height);
    frames->initial_pool_size = 16;
    s.nv12->format = AV_PIX_FMT_NV12;
    s.nv12->width = frames->width;
    s.nv12->height = frames->height;
    if ((rc = av_hwframe_ctx_init(s.hw_frames)) < 0 || (rc = av_frame_get_buffer(s.nv12, 64)) < 0) {
        error_ = "VA-API pictures: " + av_error_text(rc);
        // The test at the top takes a non-null hw_frames as ready, so a pool that failed to
        // initialize must not stay.
        av_buffer_unref(&s.hw_frames);
        return false;
    }
    return true;
}

// The hardware takes NV12: interleave the chroma planes, then upload.
AVFrame* EncoderCore::upload_vaapi(AVFrame* yuv420p) {
    State& s = *state_;
    AVFrame* nv12 = s.nv12;
    auto row = [](uint8_t* plane, int pitch, int y) { return plane + ptrdiff_t(y) * pitch; };
    for (int y = 0; y < yuv420p->height; ++y)
        std::memcpy(row(nv12->data[0], nv12->linesize[0], y), row(yuv420p->data[0], yuv420p->linesize[0], y),
                    size_t(yuv420p->width));
    for (int y = 0; y < yuv420p->height / 2; ++y) {
        uint8_t* uv = row(nv12->data[1], nv12->linesize[1], y);
        const uint8_t* u = row(yuv420p->data[1], yuv420p->linesize[1], y);
        const uint8_t* v = row(yuv420p->data[2], yuv420p->linesize[2], y);
        for (size_t x = 0; x < size_t(yuv420p->width / 2); ++x) {
            uv[2 * x] = u[x];
            uv[2 * x + 1] = v[x];
        }
    }
    // The frame must be blank before it takes a new picture from the pool; this also returns a
    // picture left by a failed transfer.
    av_frame_unref(s.hw_frame);
    int rc = av_hwframe_get_buffer(s.hw_frames, s.hw_frame, 0);
    if (rc >= 0) rc = av_hwframe_transfer_data(s.hw_frame, nv12, 0);
    if (rc < 0) {
        error_ = "VA-API upload: " + av_error_text(rc);
        return nullptr;
    }
    return s.hw_frame;
}

bool EncoderCore::convert(const RgbImage& source, InputPicture& target) {
    return target.convert_from(source, converter_);
}

// The picture is const, yet the pts and type of its frame are written. tag comes back as the
// packet's pts, while the encoder sees the internal counter, so tags need not rise or be unique.
bool EncoderCore::send(const InputPicture& picture, int64_t tag, bool force_idr, bool with_aud) {
    if (!is_open()) return false;
    State& s = *state_;
    auto* frame = static_cast<AVFrame*>(picture.frame_);
    if (frame->width != static_cast<int>(config_.width) || frame->height != static_cast<int>(config_.height)) {
        error_ = "picture size does not match the encoder";
        return false;
    }
    // The number is used up even if the upload or the send fails. The gap does no harm, because
    // receive() finds its slot by pts and not by counting.
    const int64_t pts = s.next_pts++;
    s.tags[size_t(pts) % kTagRing] = tag;
    s.auds[size_t(pts) % kTagRing] = with_aud;
    if (s.vaapi && !(frame = upload_vaapi(frame))) return false;
    frame->pts = pts;
    // Set on each send, since a reused picture would otherwise keep the forced type from last
    // time.
    frame->pict_type = force_idr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int rc = avcodec_send_frame(s.ctx, frame);
    if (s.vaapi) av_frame_unref(frame);  // the encoder holds its own reference
    if (rc < 0) {
        error_ = "send: " + av_error_text(rc);
        return false;
    }
    return true;
}

// False covers both no packet yet and the end of a drain, which leave error_ as it was, and a real
// failure, which sets it.
bool EncoderCore::receive(EncodedPacket* out) {
    if (!is_open() || !out) return false;
    State& s = *state_;
    av_packet_unref(s.packet);
    const int rc = avcodec_receive_packet(s.ctx, s.packet);
    if (rc < 0) {
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) error_ = "receive: " + av_error_text(rc);
        return false;
    }
    // A packet without a timestamp has a negative pts; it is mapped to slot 0 to keep the index in
    // range.
    const size_t slot = size_t(s.packet->pts < 0 ? 0 : s.packet->pts) % kTagRing;
    const auto unit = s.normalizer.normalize(s.packet->data, size_t(s.packet->size), config_.emit_aud || s.auds[slot]);
    out->data = unit.data;
    out->size = unit.size;
    out->pts = s.tags[slot];
    out->idr = unit.idr;
    return true;
}

// A null frame tells libavcodec that the stream ends. AVERROR_EOF means that a drain has already
// begun, so calling this twice succeeds.
bool EncoderCore::begin_drain() {
    if (!is_open()) return false;
    const int rc = avcodec_send_frame(state_->ctx, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        error_ = "drain: " + av_error_text(rc);
        return false;
    }
    return true;
}

// Needs an existing State. Only the context is replaced; on failure State is dropped as well, so
// is_open() turns false while error_ keeps the reason.
bool EncoderCore::reopen() {
    // libx264 and libx265 take no frames after the end of a stream; a fresh
    // context continues with an IDR and parameter sets.
    const std::string name = state_->codec->name;
    if (open_with(name.c_str())) return true;
    state_.reset();
    own_.reset();
    return false;
}

// Bounds a packet by the smaller of the raw picture and one second at the peak rate, plus
// headroom. At 1920x1080 and 8000000 bit/s, 1000000 bytes is less than 3110400, so the result is
// 1065536; with constant QP it is 3175936.
size_t packet_capacity_bytes(const EncoderConfig& config) {
    constexpr size_t kHeadroom = 65536;
    const size_t raw = size_t(config.width) * config.height * 3 / 2;
    // Constant QP has no rate buffer: only the picture bounds it.
    if (config.rate_control == RateControl::ConstQP) return raw + kHeadroom;
    const size_t rateBuffer = size_t(peak_of(config)) / 8;
    return std::min(raw, rateBuffer) + kHeadroom;
}

}  // namespace plat::gpu
