#include "fifo_control_device.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plat/audio/virtual_audio_names.h"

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
    // A block is written whole or not at all (it is below the pipe's atomic size).
    return written == static_cast<ssize_t>(size);
}

class FifoControl : public ControlDevice {
public:
    FifoControl(int fd, std::function<bool()> sourceRunning) : fd_(fd), sourceRunning_(std::move(sourceRunning)) {}
    ~FifoControl() override { ::close(fd_); }

    bool control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t* returned) override {
        if (returned) *returned = 0;
        switch (code) {
            case kControlCheck: {
                struct stat st {};
                if (::fstat(fd_, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
                return answer(1, out, outSize, returned);
            }
            case kControlQueryRunning:
                return answer(sourceRunning_() ? 1 : 0, out, outSize, returned);
            case kControlAccess:
                granted_ = in && inSize == sizeof kAccessValue && std::memcmp(in, kAccessValue, inSize) == 0;
                return granted_;
            case kControlWriteBlock:
                if (!granted_ || !in || inSize != kMicBlockBytes) return false;
                return writeWithoutSigpipe(fd_, in, inSize);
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

    int fd_;
    std::function<bool()> sourceRunning_;
    bool granted_ = false;
};

}  // namespace

std::unique_ptr<ControlDevice> open_fifo_control(const std::string& path, std::function<bool()> sourceRunning) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return nullptr;
    // Non-blocking: opening fails at once when no reader holds the FIFO, and a full FIFO (a
    // server that stopped reading) fails the block instead of stalling the receive thread.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<FifoControl>(fd, std::move(sourceRunning));
}

}  // namespace plat::audio
