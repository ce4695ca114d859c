#include "fifo_control_device.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "plat/audio/virtual_audio_names.h"
#include "plat/thread.h"

namespace plat::audio {

namespace {

// Writes with SIGPIPE held back on this thread: a sound server that died must not end the host
// program. A SIGPIPE the write raised is taken off again before the mask is restored.
bool writeWithoutSigpipe(int fd, const void* data, size_t size) {
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    const int error = errno;
    if (written < 0 && error == EPIPE && !alreadyPending) {
        const timespec none{};
        sigtimedwait(&pipeOnly, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    // A block is written whole or not at all (it is below the pipe's atomic size).
    return written == static_cast<ssize_t>(size);
}

using Clock = std::chrono::steady_clock;
// One block is 10 ms of 48 kHz stereo 16-bit audio; the feeder writes four at a time, so it
// wakes 25 times a second.
constexpr auto kBlockTime = std::chrono::milliseconds(10);
constexpr int kBlocksPerFeed = 4;
// Silence starts this long after the last block of audio: the gap between two blocks of a
// stream that flows (10 ms, a little more on a busy machine) is well below it.
constexpr auto kQuietTime = std::chrono::milliseconds(200);

class FifoControl : public ControlDevice {
public:
    FifoControl(int fd, std::function<bool()> sourceRunning) : fd_(fd), sourceRunning_(std::move(sourceRunning)) {
        feeder_ = std::thread([this] { feedSilence(); });
    }
    ~FifoControl() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        feeder_.join();
        ::close(fd_);
    }

    bool control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t* returned) override {
        if (returned) *returned = 0;
        switch (code) {
            case kControlCheck: {
                struct stat st {};
                if (::fstat(fd_, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
                std::lock_guard lock(mutex_);
                if (readerGone_) return false;  // the sound server that read it is gone
                return answer(1, out, outSize, returned);
            }
            case kControlQueryRunning:
                return answer(sourceRunning_() ? 1 : 0, out, outSize, returned);
            case kControlAccess: {
                std::lock_guard lock(mutex_);
                granted_ = in && inSize == sizeof kAccessValue && std::memcmp(in, kAccessValue, inSize) == 0;
                lastBlock_ = Clock::now();
                return granted_;
            }
            case kControlWriteBlock: {
                std::lock_guard lock(mutex_);
                if (!granted_ || !in || inSize != kMicBlockBytes) return false;
                lastBlock_ = Clock::now();
                return writeBlock(in);
            }
            default:
                return false;
        }
    }

private:
    static bool answer(uint32_t value, void* out, uint32_t outSize, uint32_t* returned) {
        if (!out || outSize < sizeof value) return false;
        std::memcpy(out, &value, sizeof value);
        if (returned) *returned = sizeof value;
        return true;
    }

    // With the lock held. A FIFO without its reader stays without: its sound server is gone.
    bool writeBlock(const void* block) {
        if (writeWithoutSigpipe(fd_, block, kMicBlockBytes)) return true;
        if (errno == EPIPE) readerGone_ = true;
        return false;
    }

    void feedSilence() {
        plat::set_current_thread_name("MicSilence");
        static const uint8_t silence[kMicBlockBytes] = {};
        std::unique_lock lock(mutex_);
        auto next = Clock::now();
        while (!stopping_) {
            next += kBlocksPerFeed * kBlockTime;
            // After a stall (a suspended machine) the feeder goes on from now; it does not catch up.
            if (next < Clock::now() - kQuietTime) next = Clock::now();
            if (wake_.wait_until(lock, next, [this] { return stopping_; })) break;
            // A full FIFO (a server that reads slowly) only skips these blocks.
            for (int k = 0; k < kBlocksPerFeed; ++k)
                if (granted_ && !readerGone_ && Clock::now() - lastBlock_ >= kQuietTime && !writeBlock(silence)) break;
        }
    }

    int fd_;
    std::function<bool()> sourceRunning_;
    std::mutex mutex_;  // the FIFO's writes, and the state below
    std::condition_variable wake_;
    bool granted_ = false;
    bool readerGone_ = false;
    bool stopping_ = false;
    Clock::time_point lastBlock_ = Clock::now();
    std::thread feeder_;
};

}  // namespace

std::unique_ptr<ControlDevice> open_fifo_control(const std::string& path, std::function<bool()> sourceRunning,
                                                 std::string& reason) {
    if (!check_virtual_device_folder(reason)) return nullptr;
    // Non-blocking: opening fails at once when no reader holds the FIFO, and a full FIFO (a
    // server that stopped reading) fails the block instead of stalling the receive thread.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        reason = path + ": " + (errno == ENXIO ? "no sound server reads it" : std::strerror(errno));
        return nullptr;
    }
    // Checked on what was opened, so nothing can be swapped in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
        reason = path + (S_ISFIFO(st.st_mode) ? " belongs to another user" : " is not a FIFO");
        ::close(fd);
        return nullptr;
    }
    reason.clear();
    return std::make_unique<FifoControl>(fd, std::move(sourceRunning));
}

}  // namespace plat::audio
