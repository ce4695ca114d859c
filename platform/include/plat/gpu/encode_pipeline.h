#pragma once
// The asynchronous encoder both vendor kits share: a ring of N buffers, each
// holding one submitted picture and, once encoded, its packet.
//
// submit() converts the picture on the caller's thread (so the caller's texture
// is free again when it returns) and hands it to a worker thread that encodes.
// A buffer stays in flight from submit until its packet is fetched; never more
// than N are in flight. Waits (a full ring on submit, no packet yet on fetch)
// end when cancel() is called, and every later wait returns at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/gpu/encoder_core.h"
#include "plat/gpu/texture.h"

namespace plat::gpu {

struct PipelinePacket {
    const uint8_t* data = nullptr;
    size_t size = 0;        // 0: the encoder gave no packet for this picture
    uint64_t tag = 0;       // the tag given with the picture
    uint32_t buffer = 0;    // the ring buffer (sequence number mod N)
    uint64_t sequence = 0;  // count of pictures submitted before this one
    bool idr = false;
};

class EncodePipeline {
public:
    EncodePipeline();
    ~EncodePipeline();
    EncodePipeline(const EncodePipeline&) = delete;
    EncodePipeline& operator=(const EncodePipeline&) = delete;

    // Opens the encoder and starts the worker. depth must exceed the encoder's
    // frame delay (else the ring could fill before the first packet).
    bool start(const EncoderConfig& config, uint32_t depth, std::string* error);
    // Ends the worker and closes the encoder; unfetched packets are dropped.
    void stop();
    bool running() const { return worker_.joinable(); }
    const EncoderCore& core() const { return core_; }
    uint32_t depth() const { return depth_; }

    enum class Result { Ok, Full, Cancelled, Error };
    // Submits an RGBA/BGRA texture of the configured size. With wait, a full
    // ring waits for a fetch; without, it answers Full.
    Result submit(const Texture2D& picture, uint64_t tag, bool force_idr, bool with_aud, bool wait,
                  uint32_t* buffer = nullptr);
    // Submits a picture already converted (a staged copy): it trades places
    // with the free buffer's own picture, so nothing is converted or copied.
    // The caller gets a picture of the same size back: the one the encoder
    // took last when it is done with it (still in the cache, as the core's own
    // picture is when it converts into it again), else that buffer's old one.
    Result submit_picture(std::unique_ptr<InputPicture>& picture, uint64_t tag, bool force_idr, bool with_aud,
                          bool wait, uint32_t* buffer = nullptr);
    // The oldest unfetched packet. With wait, waits until it is encoded.
    // The packet stays valid (and in flight) until release().
    Result fetch(bool wait, PipelinePacket* out);
    // Waits for the oldest unfetched packet to be encoded; true when it is.
    // While a picture is in the encoder the wait may last `busy_bound` (its
    // packet is sure to come), else `idle_bound`; both from the call. Ends
    // early on cancel() or stop(). Fetches nothing.
    bool wait_for_packet(std::chrono::microseconds idle_bound, std::chrono::microseconds busy_bound);
    void release();
    // Gives a fetched packet back unreleased: the next fetch returns it again.
    void put_back();

    // Ends the stream: waits until the encoder has given out every held packet
    // (they stay fetchable), then reopens it so more pictures can follow.
    bool drain();
    // As drain(), then every unfetched packet is handed to the callback (if any)
    // and released.
    bool drain_and_collect(const std::function<void(const PipelinePacket&)>& on_packet);

    void cancel();
    bool cancelled() const;
    uint64_t submitted() const;
    uint64_t fetched() const;
    uint64_t in_flight() const;
    // Highest number of buffers in flight at once since start.
    uint64_t peak_in_flight() const;

private:
    struct Buffer;
    // Waits (if asked) for a free buffer; its sequence number, or the answer
    // that ends the submit.
    Result reserve(bool wait, uint64_t* sequence);
    Result commit(uint64_t sequence, uint64_t tag, bool force_idr, bool with_aud, uint32_t* buffer);
    void worker_main();
    // Whether the encoder has taken the picture of this sequence number.
    bool encoded_through(uint64_t sequence) const;
    void deliver(const EncodedPacket& packet);
    void packet_view(uint64_t sequence, PipelinePacket* out) const;

    EncoderCore core_;
    ColorConverter converter_;
    uint32_t depth_ = 0;
    std::vector<std::unique_ptr<Buffer>> buffers_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t submitted_ = 0;  // pictures handed in
    uint64_t encoded_ = 0;    // pictures given to the encoder
    uint64_t completed_ = 0;  // packets written (or known missing)
    uint64_t fetched_ = 0;    // packets released
    uint64_t peak_ = 0;
    bool fetch_held_ = false;
    bool drain_requested_ = false;
    bool drain_ok_ = true;
    bool stopping_ = false;
    bool cancelled_ = false;
    bool failed_ = false;
    std::thread worker_;
};

}  // namespace plat::gpu
