/*
 * Opens streams on the sound server through a shared connection, one kind recording and
 * discarding, the other playing a memory buffer round and round. Creation, state checks and
 * teardown run with the connection's loop locked, and a new stream is handed over once the server
 * reports it ready. Playback data then flows on the loop's thread: the server asks for bytes, and
 * the write callback copies them from the buffer and queues positions for a waiting thread. That
 * callback shares the buffer with callers under a mutex; where both locks are held, the loop's
 * comes first.
 */
#include "pulse_streams.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace plat::audio {

namespace {

// Wakes the thread blocked in waitReady so that it looks at the stream's state again. The user
// pointer is the loop itself, so the callback depends on no stream object of ours.
void onStreamState(pa_stream*, void* user) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

// The wait ends on success and on failure alike, since a failed or terminated stream will never
// become ready. The state is therefore read once more afterwards to tell the two apart.
bool waitReady(PulseConnection& connection, pa_stream* stream) {
    return connection.waitLocked([stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }) && pa_stream_get_state(stream) == PA_STREAM_READY;
}

// Callbacks are removed under the loop lock before disconnecting, so none can run later with a
// pointer to an object being destroyed. A null stream is accepted, which covers a buffer that
// never played, and the caller's pointer is nulled to make a second call harmless.
void closeStream(PulseConnection& connection, pa_stream*& stream) {
    if (!stream) return;
    connection.locked([&] {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    });
    stream = nullptr;
}

class PulseCapture : public CaptureStream {
public:
    PulseCapture(std::shared_ptr<PulseConnection> connection, pa_stream* stream)
        : connection_(std::move(connection)), stream_(stream) {}
    ~PulseCapture() override { closeStream(*connection_, stream_); }

    static void onRead(pa_stream* stream, size_t, void*) {
        // Nobody listens to the capture: it only keeps the source reading its FIFO.
        const void* data = nullptr;
        size_t size = 0;
        // A peek that yields size 0 means the queue is empty, and nothing may be dropped then. A
        // hole in the recording has a null pointer but a size above 0, and it must be dropped like
        // data or the loop would not advance.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &size) == 0 && size > 0)
            pa_stream_drop(stream);
    }

private:
    // Shared so that the connection outlives the stream, which the destructor closes through it.
    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_;
};

// Holds its own copy of the sound, zeroed at first, which callers overwrite with write() while it
// plays. The stream is made by the first play() and kept until destruction.
class PulseLoopingBuffer : public LoopingBuffer {
public:
    PulseLoopingBuffer(std::shared_ptr<PulseConnection> connection, std::string sink, const PcmFormat& format,
                       uint32_t bytes, std::span<const uint32_t> offsets)
        : connection_(std::move(connection)),
          sink_(std::move(sink)),
          format_(format),
          data_(bytes, 0),
          offsets_(offsets.begin(), offsets.end()) {}

    ~PulseLoopingBuffer() override { closeStream(*connection_, stream_); }

    // Before playback the value is just remembered. Otherwise the index is copied and mutex_
    // released first, so no request to the connection is made while holding the lock that the
    // write callback needs.
    bool setVolume(int32_t hundredthsDb) override {
        std::unique_lock lock(mutex_);
        volume_ = hundredthsDb;
        if (!stream_) return true;  // applied when playback starts
        const uint32_t index = streamIndex_;
        lock.unlock();
        return applyVolume(index, hundredthsDb);
    }

    bool play() override {
        if (stream_) return true;
        pa_sample_spec sample_spec{};
        sample_spec.format = format_.bits == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
        sample_spec.rate = static_cast<uint32_t>(format_.rate);
        sample_spec.channels = static_cast<uint8_t>(format_.channels);
        if (!pa_sample_spec_valid(&sample_spec) || data_.empty()) return false;
        bool ok = false;
        // mutex_ is not held across this block: the write callback may run on the loop's thread
        // while waitReady waits, and it takes mutex_ itself.
        connection_->locked([&] {
            pa_stream* stream = pa_stream_new(connection_->context(), "Micbridge player", &sample_spec, nullptr);
            if (!stream) {
                failedToPlay();
                return;
            }
            pa_stream_set_state_callback(stream, onStreamState, connection_->loop());
            pa_stream_set_write_callback(stream, onWrite, this);
            // A short server buffer: the notifications follow playback closely.
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(data_.size());
            attr.prebuf = static_cast<uint32_t>(-1);
            // The gap between the first two offsets becomes the smallest request: offsets 0 and
            // 1920 give 1920 bytes. The offsets must ascend, as the unsigned subtraction would
            // wrap otherwise.
            attr.minreq = offsets_.size() > 1 ? offsets_[1] - offsets_[0] : static_cast<uint32_t>(-1);
            attr.fragsize = static_cast<uint32_t>(-1);
            const auto flags = static_cast<pa_stream_flags_t>(
                PA_STREAM_ADJUST_LATENCY | (volume_ <= kSilent ? PA_STREAM_START_MUTED : PA_STREAM_START_UNMUTED));
            if (pa_stream_connect_playback(stream, sink_.empty() ? nullptr : sink_.c_str(), &attr, flags, nullptr,
                                           nullptr) < 0 ||
                !waitReady(*connection_, stream)) {
                // The write callback carries this object, so it is removed before the stream is
                // given up.
                pa_stream_set_write_callback(stream, nullptr, nullptr);
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
                failedToPlay();
                return;
            }
            // The stream is published after it is ready, so a non-null stream_ goes together with
            // a valid streamIndex_.
            std::lock_guard lock(mutex_);
            stream_ = stream;
            streamIndex_ = pa_stream_get_index(stream);
            ok = true;
        });
        // Silence was already covered by the start-muted flag and 0 needs no change, so a request
        // is sent just for values in between, such as -600.
        if (ok && volume_ > kSilent && volume_ != 0) applyVolume(streamIndex_, volume_);
        return ok;
    }

    bool write(uint32_t offset, const void* data, uint32_t size) override {
        std::lock_guard lock(mutex_);
        // Compares against the space left instead of adding, because offset + size could wrap in
        // 32 bits. With 4000 bytes, offset 3000 and size 2000 fail, as 2000 exceeds the remaining
        // 1000.
        if (offset > data_.size() || size > data_.size() - offset) return false;
        std::memcpy(data_.data() + offset, data, size);
        return true;
    }

    // The stream fails when its server goes away (or someone ends it there); it is never made
    // again on this connection.
    bool lost() override {
        bool lost = false;
        connection_->locked([&] {
            std::lock_guard lock(mutex_);
            lost = playFailed_ || (stream_ && pa_stream_get_state(stream_) != PA_STREAM_READY);
        });
        return lost;
    }

    // Returns an index into the notification offsets, oldest first, or -1 when the time runs out.
    // Entries queued before the call are returned at once.
    int waitForPosition(uint32_t timeoutMs) override {
        std::unique_lock lock(mutex_);
        if (!passed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !positions_.empty(); }))
            return -1;
        const int index = positions_.front();
        positions_.pop_front();
        return index;
    }

private:
    static constexpr int32_t kSilent = -10000;

    bool applyVolume(uint32_t index, int32_t hundredthsDb) {
        if (hundredthsDb <= kSilent) return connection_->setSinkInputMute(index, true);
        // Hundredths of a decibel become decibels, so -600 is -6.0 dB. Positive values are held at
        // the normal level, so nothing is amplified.
        const pa_volume_t level = hundredthsDb >= 0 ? PA_VOLUME_NORM : pa_sw_volume_from_dB(hundredthsDb / 100.0);
        // The level is set before unmuting, so a stream leaving silence is not heard at its old
        // volume.
        return connection_->setSinkInputVolume(index, static_cast<uint8_t>(format_.channels), level) &&
               connection_->setSinkInputMute(index, false);
    }

    // With the loop locked.
    void failedToPlay() {
        std::lock_guard lock(mutex_);
        playFailed_ = true;
    }

    // On the loop's thread: hands the server the next part of the loop and notes every
    // notification offset it passes.
    static void onWrite(pa_stream* stream, size_t requested, void* user) {
        auto* self = static_cast<PulseLoopingBuffer*>(user);
        std::lock_guard lock(self->mutex_);
        const size_t total = self->data_.size();
        while (requested > 0) {
            // A chunk stops at the buffer's end. With 4000 bytes, position 3000 and a request for
            // 2000, the first pass writes 1000 and wraps to 0, the second writes 1000 from the
            // start.
            const size_t chunk = std::min(requested, total - self->position_);
            if (pa_stream_write(stream, self->data_.data() + self->position_, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            const size_t from = self->position_;
            self->position_ = (self->position_ + chunk) % total;
            for (size_t k = 0; k < self->offsets_.size(); ++k) {
                const size_t at = self->offsets_[k];
                const bool passed = self->position_ == 0 ? at >= from : (at >= from && at < from + chunk);
                if (passed && at != from) self->positions_.push_back(static_cast<int>(k));
            }
            while (self->positions_.size() > 64) self->positions_.pop_front();
            requested -= chunk;
        }
        self->passed_.notify_all();
    }

    std::shared_ptr<PulseConnection> connection_;
    std::string sink_;
    PcmFormat format_;
    std::mutex mutex_;
    std::condition_variable passed_;
    std::vector<uint8_t> data_;
    std::vector<uint32_t> offsets_;
    // Holds at most 64 entries between callbacks; the oldest are dropped when nobody collects
    // them.
    std::deque<int> positions_;
    size_t position_ = 0;
    int32_t volume_ = 0;
    pa_stream* stream_ = nullptr;
    bool playFailed_ = false;
    uint32_t streamIndex_ = PA_INVALID_INDEX;
};

}  // namespace

std::unique_ptr<CaptureStream> start_pulse_capture(std::shared_ptr<PulseConnection> connection,
                                                   const PulseDevice& source) {
    // A dead connection is refused before a stream is attempted on it.
    if (!connection->connected()) return nullptr;
    pa_stream* result = nullptr;
    connection->locked([&] {
        pa_stream* stream = pa_stream_new(connection->context(), "Micbridge capture", &source.sample_spec, nullptr);
        if (!stream) return;
        pa_stream_set_state_callback(stream, onStreamState, connection->loop());
        pa_stream_set_read_callback(stream, PulseCapture::onRead, nullptr);
        if (pa_stream_connect_record(stream, source.name.c_str(), nullptr, PA_STREAM_NOFLAGS) < 0 ||
            !waitReady(*connection, stream)) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            return;
        }
        result = stream;
    });
    if (!result) return nullptr;
    return std::make_unique<PulseCapture>(std::move(connection), result);
}

std::unique_ptr<LoopingBuffer> make_pulse_looping_buffer(std::shared_ptr<PulseConnection> connection,
                                                         const std::string& sink, const PcmFormat& format,
                                                         uint32_t bytes, std::span<const uint32_t> notifyOffsets) {
    // A length of 0 must be refused because the write callback takes its position modulo the
    // length. The channel limit also keeps the later cast to 8 bits exact.
    if (format.channels < 1 || format.channels > static_cast<int>(PA_CHANNELS_MAX) || format.bits != 16 ||
        format.rate <= 0 || bytes == 0)
        return nullptr;
    return std::make_unique<PulseLoopingBuffer>(std::move(connection), sink, format, bytes, notifyOffsets);
}

}  // namespace plat::audio
