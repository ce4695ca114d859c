/*
 * Access units go through libavcodec one packet at a time, and every picture that is ready is
 * drained before Decode returns. The codec is opened on the first unit, and again if a later unit
 * names the other codec. All libavcodec objects live in one State that is replaced as a whole. A
 * failure ends up in the result's error flag, and later units can still be tried.
 */
#include "video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace headset {

struct VideoDecoder::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool hevc = false;
    ~State() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::Open(bool hevc) {
    // Broken units are counted here; the decoder's own complaints would only clutter the report.
    av_log_set_level(AV_LOG_QUIET);
    // The new decoder stays local until it is fully open. An early return frees whatever was
    // allocated and leaves the previous state_ in place.
    auto state = std::make_unique<State>();
    const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (codec == nullptr) return false;
    state->context = avcodec_alloc_context3(codec);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->context || !state->packet || !state->frame) return false;
    // Frame threading would hold pictures back by some units. One thread and the low-delay flag
    // keep a picture close to the unit that carried it.
    state->context->thread_count = 1;
    state->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(state->context, codec, nullptr) < 0) return false;
    state->hevc = hevc;
    state_ = std::move(state);
    return true;
}

VideoDecoder::Result VideoDecoder::Decode(const uint8_t* data, size_t size, bool hevc) {
    Result result;
    if ((!state_ || state_->hevc != hevc) && !Open(hevc)) {
        result.error = true;
        return result;
    }
    AVPacket* packet = state_->packet;
    // The packet only borrows the caller's bytes, so av_packet_free in State does not free them.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = static_cast<int>(size);
    if (avcodec_send_packet(state_->context, packet) < 0) result.error = true;
    while (true) {
        const int rc = avcodec_receive_frame(state_->context, state_->frame);
        // EAGAIN means the decoder wants more input, which is the normal end of the drain and not
        // an error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) {
            result.error = true;
            break;
        }
        AVFrame* f = state_->frame;
        if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT)) result.error = true;
        ++result.pictures;
        result.width = static_cast<uint32_t>(f->width);
        result.height = static_cast<uint32_t>(f->height);
        // A sparse sample of the luma plane is enough to tell pictures apart.
        uint64_t sum = 0, n = 0;
        // Every 16th pixel of every 16th row is read, so a 512x512 picture gives 32 x 32 = 1024
        // samples. Rows are linesize bytes apart, which can be more than the width.
        for (int y = 0; y < f->height; y += 16)
            for (int x = 0; x < f->width; x += 16, ++n) sum += f->data[0][y * f->linesize[0] + x];
        result.meanLuma = n ? static_cast<double>(sum) / static_cast<double>(n) : 0;
        av_frame_unref(f);
    }
    return result;
}

}  // namespace headset
