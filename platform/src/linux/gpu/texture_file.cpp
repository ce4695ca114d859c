/*
 * Saves a texture as a JPEG file and works out where debug dumps go. SaveTextureToFile checks its
 * arguments, then has encode_jpeg convert the pixels with libswscale and compress them with
 * libavcodec into a packet in memory. Only then is the target opened, so a failed encode leaves an
 * existing file untouched. The dump folder is shared state under a mutex and plays no part in
 * saving.
 */
#include "plat/gpu/texture_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "plat/log_capture.h"

namespace plat::gpu {
namespace {

std::mutex g_folder_mutex;
std::string g_folder;

AVPixelFormat av_format(PixelFormat format) {
    switch (format) {
        case PixelFormat::R8G8B8A8_UNORM:
            return AV_PIX_FMT_RGBA;
        case PixelFormat::B8G8R8A8_UNORM:
            return AV_PIX_FMT_BGRA;
        case PixelFormat::R8_UNORM:
            return AV_PIX_FMT_GRAY8;
        case PixelFormat::R16_UNORM:
            return AV_PIX_FMT_GRAY16LE;
        case PixelFormat::NV12:
            return AV_PIX_FMT_NV12;
        case PixelFormat::P010:
            return AV_PIX_FMT_P010LE;
        default:
            return AV_PIX_FMT_NONE;
    }
}

// Owns the libavcodec objects of one save.
struct JpegJob {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    // Each of these calls accepts a null object, so a job that failed halfway is released the same
    // way.
    ~JpegJob() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
};

// On success *out_packet points at the packet that job owns, so job must outlive its use.
bool encode_jpeg(const Texture2D& texture, AVPacket** out_packet, JpegJob& job) {
    const TextureDesc& desc = texture.desc();
    const int w = static_cast<int>(desc.width);
    const int h = static_cast<int>(desc.height);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    job.ctx = avcodec_alloc_context3(codec);
    job.frame = av_frame_alloc();
    job.packet = av_packet_alloc();
    if (!job.ctx || !job.frame || !job.packet) return false;
    job.ctx->width = w;
    job.ctx->height = h;
    job.ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    job.ctx->time_base = AVRational{1, 25};
    // Asks for a fixed quantiser of 3 instead of a bit rate. Quality is given in lambda units,
    // hence the factor, and the frame carries the same value.
    job.ctx->flags |= AV_CODEC_FLAG_QSCALE;
    job.ctx->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(job.ctx, codec, nullptr) < 0) return false;
    job.frame->format = AV_PIX_FMT_YUVJ420P;
    job.frame->width = w;
    job.frame->height = h;
    job.frame->quality = job.ctx->global_quality;
    if (av_frame_get_buffer(job.frame, 0) < 0) return false;
    job.sws = sws_getContext(w, h, av_format(desc.format), w, h, AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr, nullptr,
                             nullptr);
    if (!job.sws) return false;
    // Formats with two planes store both at the same pitch; for the others the unused slots stay
    // null and zero.
    const uint8_t* src[4] = {texture.plane_data(0), texture.planes() > 1 ? texture.plane_data(1) : nullptr};
    const int pitches[4] = {static_cast<int>(texture.row_pitch()),
                            texture.planes() > 1 ? static_cast<int>(texture.row_pitch()) : 0};
    if (sws_scale(job.sws, src, pitches, 0, h, job.frame->data, job.frame->linesize) != h) return false;
    job.frame->pts = 0;
    if (avcodec_send_frame(job.ctx, job.frame) < 0) return false;
    if (avcodec_receive_packet(job.ctx, job.packet) < 0) return false;
    *out_packet = job.packet;
    return true;
}

}  // namespace

HRESULT SaveTextureToFile(DeviceContext* /*context*/, Texture2D* texture, ImageFileFormat format,
                          const std::string& path) {
    if (!texture || format != ImageFileFormat::Jpg || path.empty()) return E_INVALIDARG;
    if (av_format(texture->desc().format) == AV_PIX_FMT_NONE) return E_INVALIDARG;
    JpegJob job;
    AVPacket* packet = nullptr;
    if (!encode_jpeg(*texture, &packet, job)) {
        plat_log(3, "jpeg: cannot encode " + path);
        return E_FAIL;
    }
    const std::filesystem::path target(path);
    std::error_code ec;
    // The error is not looked at: if the folder is really missing, fopen fails and that is
    // reported.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        plat_log(3, "jpeg: cannot write " + path);
        return E_FAIL;
    }
    const bool written = std::fwrite(packet->data, 1, size_t(packet->size), file) == size_t(packet->size);
    // fclose writes out what stdio still buffers, so a full disk may show up only here. It also
    // runs after a short write, so the handle is closed either way.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? S_OK : E_FAIL;
}

void set_debug_dump_folder(std::string folder) {
    std::lock_guard lock(g_folder_mutex);
    g_folder = std::move(folder);
}

// The folder set by the program comes first, then the environment variable, then the current
// directory; an empty one counts as not set.
std::string debug_dump_folder() {
    std::lock_guard lock(g_folder_mutex);
    if (!g_folder.empty()) return g_folder;
    const char* env = std::getenv("PLAT_DEBUG_DUMP_DIR");  // NOLINT(concurrency-mt-unsafe): nobody sets it while we run
    return env && *env ? env : ".";
}

std::string debug_dump_path(const std::string& file_name) {
    // An absolute file_name replaces the folder, as the path operator defines it.
    return (std::filesystem::path(debug_dump_folder()) / file_name).string();
}

}  // namespace plat::gpu
