/*
 * Runs a video encoder on its own thread behind a ring of depth_ buffers, so that submitting,
 * encoding and fetching can overlap. A sequence number picks each picture's slot, and four running
 * counts under mutex_ record how far the pictures have come. submit() or submit_picture() fills a
 * free slot, worker_main() sends it to core_, and deliver() stores the packet in the same slot.
 * fetch() then lends out the oldest packet until release() frees its slot or put_back() returns
 * it. start() must succeed before any of this, and stop() ends the thread before closing the core.
 */
#include "plat/gpu/encode_pipeline.h"

#include <cstring>

#include "plat/log_capture.h"
#include "plat/thread.h"

namespace plat::gpu {

// One slot of the ring. The submitting thread owns it while it is free, the worker from commit()
// until its packet is complete, and the fetching side until release(). This hand-over is what lets
// its contents be used without the lock.
struct EncodePipeline::Buffer {
    std::unique_ptr<InputPicture> picture;
    std::vector<uint8_t> bitstream;  // capacity grows only for an unusually large packet
    // Pictures that complete empty set this to 0 and leave the old bytes in `bitstream`, so the
    // length must be taken from here.
    size_t size = 0;
    uint64_t tag = 0;
    bool force_idr = false;
    bool with_aud = false;
    bool idr = false;
};

EncodePipeline::EncodePipeline() = default;

EncodePipeline::~EncodePipeline() {
    stop();
}

bool EncodePipeline::start(const EncoderConfig& config, uint32_t depth, std::string* error) {
    stop();
    // The message is copied out before the core is closed, as it may come from the core. The
    // worker has not been started at this point, so later calls see no joinable thread and return
    // an error.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        core_.close();
        buffers_.clear();
        return false;
    };
    if (!core_.open(config)) return fail(core_.error());
    // An encoder that holds back 3 pictures needs at least 4 buffers. With 3, the ring would be
    // full before the first packet came out, and neither side could go on.
    if (depth == 0 || depth <= core_.pipeline_delay()) return fail("buffer count must exceed the encoder delay");
    depth_ = depth;
    buffers_.clear();
    const size_t reserve = packet_capacity_bytes(config);
    for (uint32_t i = 0; i < depth; ++i) {
        auto buffer = std::make_unique<Buffer>();
        buffer->picture = core_.create_picture();
        if (!buffer->picture) return fail("out of memory");
        // Reserved, not filled: only what packets write becomes resident.
        buffer->bitstream.reserve(reserve);
        buffers_.push_back(std::move(buffer));
    }
    {
        std::lock_guard lock(mutex_);
        // Everything is reset before the thread starts, so the worker cannot see counts or flags
        // from an earlier run. This is also the only place where a cancellation is lifted.
        submitted_ = encoded_ = completed_ = fetched_ = peak_ = 0;
        fetch_held_ = drain_requested_ = stopping_ = cancelled_ = failed_ = false;
        drain_ok_ = true;
    }
    worker_ = std::thread([this] { worker_main(); });
    return true;
}

// Pictures still queued are not encoded. Can be called repeatedly and without a running worker.
void EncodePipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        cancelled_ = true;
    }
    changed_.notify_all();
    // The worker uses core_ without the lock, so it must have ended before the core is closed.
    if (worker_.joinable()) worker_.join();
    core_.close();
}

// Finds the next free slot without claiming it: submitted_ moves only in commit(). Two threads
// submitting at once would get the same sequence, so submissions must come from one thread at a
// time.
EncodePipeline::Result EncodePipeline::reserve(bool wait, uint64_t* sequence) {
    std::unique_lock lock(mutex_);
    if (!worker_.joinable() || failed_) return Result::Error;
    // With depth 4, 6 submitted and 2 fetched, the ring is full. Once fetched_ reaches 3, sequence
    // 6 may use slot 2, which sequence 2 has just left.
    auto full = [&] { return submitted_ - fetched_ >= depth_; };
    if (full() && !wait && !cancelled_) return Result::Full;
    changed_.wait(lock, [&] { return cancelled_ || !full(); });
    // Cancellation wins even when a slot is free. After a failed send a submitter already waiting
    // gets Cancelled, while later calls get Error from the check above.
    if (cancelled_) return Result::Cancelled;
    *sequence = submitted_;
    return Result::Ok;
}

EncodePipeline::Result EncodePipeline::commit(uint64_t sequence, uint64_t tag, bool force_idr, bool with_aud,
                                              uint32_t* buffer_index) {
    Buffer& buffer = *buffers_[sequence % depth_];
    buffer.tag = tag;
    buffer.force_idr = force_idr;
    buffer.with_aud = with_aud;
    {
        std::lock_guard lock(mutex_);
        // Raising the count publishes the slot. The worker reads the fields above only after
        // seeing the new value under the same mutex, so they have to be written first.
        ++submitted_;
        if (submitted_ - fetched_ > peak_) peak_ = submitted_ - fetched_;
    }
    if (buffer_index) *buffer_index = static_cast<uint32_t>(sequence % depth_);
    // Submitters, fetchers, drain() and the worker all wait on this one condition variable for
    // different things, so waking a single thread could wake the wrong one.
    changed_.notify_all();
    return Result::Ok;
}

EncodePipeline::Result EncodePipeline::submit(const Texture2D& picture, uint64_t tag, bool force_idr, bool with_aud,
                                              bool wait, uint32_t* buffer_index) {
    uint64_t sequence = 0;
    if (const Result reserved = reserve(wait, &sequence); reserved != Result::Ok) return reserved;
    // Only this thread touches a free buffer's picture, so convert unlocked.
    Buffer& buffer = *buffers_[sequence % depth_];
    const TextureDesc& desc = picture.desc();
    RgbImage source{picture.plane_data(0), picture.row_pitch(), desc.width, desc.height, desc.format};
    // Leaving here with an error commits nothing, so the next submission gets the same sequence
    // and slot.
    if (!core_.config().width || desc.width != core_.config().width || desc.height != core_.config().height ||
        !converter_.convert(source, buffer.picture->image()))
        return Result::Error;
    return commit(sequence, tag, force_idr, with_aud, buffer_index);
}

// Exchanges pictures instead of copying. On Ok the caller's pointer holds a different picture for
// reuse; on any other result it still holds its own.
EncodePipeline::Result EncodePipeline::submit_picture(std::unique_ptr<InputPicture>& picture, uint64_t tag,
                                                      bool force_idr, bool with_aud, bool wait,
                                                      uint32_t* buffer_index) {
    if (!picture || picture->width() != core_.config().width || picture->height() != core_.config().height)
        return Result::Error;
    uint64_t sequence = 0;
    if (const Result reserved = reserve(wait, &sequence); reserved != Result::Ok) return reserved;
    // The free buffer's picture is no longer the encoder's, so it can change hands.
    std::swap(buffers_[sequence % depth_]->picture, picture);
    // Handing back the coldest picture of the ring would make every staged
    // conversion write to memory the cache lost long ago; the previous
    // buffer's picture, once encoded, was read moments ago.
    if (sequence > 0 && depth_ > 1 && encoded_through(sequence - 1))
        std::swap(buffers_[(sequence - 1) % depth_]->picture, picture);
    return commit(sequence, tag, force_idr, with_aud, buffer_index);
}

// Copies no packet bytes: `data` points into the slot and holds good only until the slot is
// reused. Both callers hold mutex_.
void EncodePipeline::packet_view(uint64_t sequence, PipelinePacket* out) const {
    const Buffer& buffer = *buffers_[sequence % depth_];
    out->data = buffer.bitstream.data();
    out->size = buffer.size;
    out->tag = buffer.tag;
    out->buffer = static_cast<uint32_t>(sequence % depth_);
    out->sequence = sequence;
    out->idr = buffer.idr;
}

// Lends one packet at a time, and a call made while one is held returns Error. Full here means
// that no packet is ready. Packets already complete can still be fetched after a cancellation.
EncodePipeline::Result EncodePipeline::fetch(bool wait, PipelinePacket* out) {
    std::unique_lock lock(mutex_);
    if (!worker_.joinable() || fetch_held_) return Result::Error;
    auto ready = [&] { return completed_ > fetched_; };
    if (!ready()) {
        if (!wait || cancelled_) return cancelled_ ? Result::Cancelled : Result::Full;
        changed_.wait(lock, [&] { return cancelled_ || ready(); });
        if (!ready()) return Result::Cancelled;
    }
    packet_view(fetched_, out);
    fetch_held_ = true;
    return Result::Ok;
}

bool EncodePipeline::wait_for_packet(std::chrono::microseconds idle_bound, std::chrono::microseconds busy_bound) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!cancelled_ && completed_ <= fetched_) {
        // A picture submitted during the wait lengthens it.
        const auto deadline = start + (submitted_ > fetched_ ? busy_bound : idle_bound);
        if (std::chrono::steady_clock::now() >= deadline) break;
        changed_.wait_until(lock, deadline);
    }
    return completed_ > fetched_;
}

void EncodePipeline::release() {
    {
        std::lock_guard lock(mutex_);
        if (!fetch_held_) return;
        fetch_held_ = false;
        // Only this step frees the slot, so the packet's data must not be used afterwards.
        ++fetched_;
    }
    changed_.notify_all();
}

// fetched_ stays put, so the next fetch() returns the same packet. No wait condition depends on
// fetch_held_, so nobody needs waking.
void EncodePipeline::put_back() {
    std::lock_guard lock(mutex_);
    fetch_held_ = false;
}

bool EncodePipeline::drain() {
    std::unique_lock lock(mutex_);
    if (!worker_.joinable()) return false;
    drain_requested_ = true;
    changed_.notify_all();
    // The worker clears the request when the encoder has been emptied. No fetching is needed
    // meanwhile, because each submitted picture already has a slot for its packet.
    changed_.wait(lock, [&] { return !drain_requested_ || stopping_; });
    return drain_ok_ && !stopping_;
}

bool EncodePipeline::drain_and_collect(const std::function<void(const PipelinePacket&)>& on_packet) {
    const bool ok = drain();
    std::unique_lock lock(mutex_);
    if (fetch_held_) {
        // Another thread holds the oldest packet; leave the rest to it.
        return ok;
    }
    while (completed_ > fetched_) {
        PipelinePacket packet;
        packet_view(fetched_, &packet);
        // The callback runs with mutex_ held, so it must not call pipeline methods that lock it,
        // and it must copy any data it wants to keep. Pictures that completed empty arrive with
        // size 0.
        if (on_packet) on_packet(packet);
        ++fetched_;
    }
    lock.unlock();
    changed_.notify_all();
    return ok;
}

// Wakes waiting callers but leaves the worker running, so pictures already submitted are still
// encoded.
void EncodePipeline::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool EncodePipeline::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

uint64_t EncodePipeline::submitted() const {
    std::lock_guard lock(mutex_);
    return submitted_;
}

// True once the core has been given this picture, which can be well before its packet is complete.
bool EncodePipeline::encoded_through(uint64_t sequence) const {
    std::lock_guard lock(mutex_);
    return encoded_ > sequence;
}

uint64_t EncodePipeline::fetched() const {
    std::lock_guard lock(mutex_);
    return fetched_;
}

uint64_t EncodePipeline::in_flight() const {
    std::lock_guard lock(mutex_);
    return submitted_ - fetched_;
}

uint64_t EncodePipeline::peak_in_flight() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

// Runs on the worker thread and must be called without mutex_ held. The slot is filled before the
// lock is taken, as fetch() cannot reach it until completed_ has passed its sequence.
void EncodePipeline::deliver(const EncodedPacket& packet) {
    // The core's tag is the picture's sequence number.
    const uint64_t sequence = static_cast<uint64_t>(packet.pts);
    Buffer& buffer = *buffers_[sequence % depth_];
    // Within the reserved room this copies without allocating or clearing.
    buffer.bitstream.assign(packet.data, packet.data + packet.size);
    buffer.size = packet.size;
    buffer.idr = packet.idr;
    {
        std::lock_guard lock(mutex_);
        // Pictures the encoder skipped (none of ours do) complete empty, so a
        // fetch never waits for a packet that will not come.
        while (completed_ < sequence) {
            Buffer& skipped = *buffers_[completed_ % depth_];
            skipped.size = 0;
            skipped.idr = false;
            ++completed_;
        }
        // If completed_ is 4 and the packet for 6 arrives, 4 and 5 complete empty and the count
        // ends at 7. A packet for a sequence already passed does not move it.
        if (completed_ == sequence) ++completed_;
    }
    changed_.notify_all();
}

void EncodePipeline::worker_main() {
    set_current_thread_name("plat-encoder");
    std::unique_lock lock(mutex_);
    while (true) {
        // Stopping is tested first and a drain last, so a drain request waits until the queued
        // pictures have been sent.
        changed_.wait(lock, [&] { return stopping_ || encoded_ < submitted_ || drain_requested_; });
        if (stopping_) break;
        if (encoded_ < submitted_) {
            const uint64_t sequence = encoded_;
            Buffer& buffer = *buffers_[sequence % depth_];
            // Encoding runs unlocked so that other threads can submit and fetch meanwhile, and
            // because deliver() takes the same mutex.
            lock.unlock();
            // The sequence travels as the timestamp, which is how deliver() finds the slot again.
            bool ok = core_.send(*buffer.picture, static_cast<int64_t>(sequence), buffer.force_idr, buffer.with_aud);
            {
                // The encoder holds its own copy now: the picture may change hands
                // before its packet is out.
                std::lock_guard taken(mutex_);
                // Counted even when the send failed, so the loop does not try the same picture
                // again.
                ++encoded_;
            }
            EncodedPacket packet;
            while (ok && core_.receive(&packet)) deliver(packet);
            lock.lock();
            if (!ok) {
                plat_log(3, "encoder: " + core_.error());
                // The thread stays in its loop after a failure, so a later drain() is still
                // answered and stop() can join it.
                failed_ = true;
                cancelled_ = true;
                changed_.notify_all();
            }
            continue;
        }
        // Drain once every submitted picture is with the encoder.
        lock.unlock();
        const bool ok = core_.drain([this](const EncodedPacket& packet) { deliver(packet); });
        lock.lock();
        if (!ok) {
            plat_log(3, "encoder: drain failed: " + core_.error());
            failed_ = true;
        }
        // Pictures the encoder never answered (none expected) complete empty.
        while (completed_ < submitted_) {
            buffers_[completed_ % depth_]->size = 0;
            ++completed_;
        }
        // The result and the cleared request are set under one lock, so drain() sees both together
        // when it wakes.
        drain_ok_ = ok;
        drain_requested_ = false;
        changed_.notify_all();
    }
}

}  // namespace plat::gpu
