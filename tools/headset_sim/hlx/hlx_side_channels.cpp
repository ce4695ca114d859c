/*
 * Receives audio and events over UDP and builds or formats the small data around them. Both
 * receivers run ReceiveLoop on a thread of their own and store what arrives under their mutex,
 * from which the getters return copies. Audio goes through Handle, which checks the packet and
 * appends samples, undoing the cross-fade when the stream uses one. The remaining functions keep
 * no state: they write samples to a WAV file, encode a rate report, expand a rate script and print
 * bytes as hex.
 */
#include "hlx_side_channels.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include "udp_receive_socket.h"

namespace headset {
namespace {

constexpr size_t kPacketFloats = 240;
constexpr size_t kWindowFloats = 360;
constexpr size_t kRtpHeader = 12;

// The handler runs on the receiving thread and its pointer is valid only until the next datagram,
// so it must copy what it keeps. An empty datagram is passed on with size 0.
template <typename Handle>
void ReceiveLoop(int socket, const std::atomic<bool>& stop, Handle handle) {
    std::vector<uint8_t> buffer(65536);
    pollfd p{socket, POLLIN, 0};
    while (!stop.load()) {
        // The 50 ms limit bounds how long Stop() waits for a silent stream.
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (n >= 0) handle(buffer.data(), static_cast<size_t>(n));
    }
}

}  // namespace

HlxAudioReceiver::~HlxAudioReceiver() {
    Stop();
}

bool HlxAudioReceiver::Start(const std::string& address, uint16_t port, bool window, std::string* error) {
    // Set before the thread exists, since Handle reads it without any other synchronisation with
    // Start.
    window_ = window;
    socket_ = OpenUdpReceiveSocket(address, port, error);
    if (socket_ < 0) return false;
    stop_ = false;
    thread_ = std::thread([this] {
        ReceiveLoop(socket_, stop_, [this](const uint8_t* d, size_t n) {
            Handle(d, n);
            changed_.notify_all();
        });
    });
    return true;
}

// The join comes before the close, so the thread never uses a closed descriptor. A second call
// does nothing more, which lets the destructor follow an explicit Stop.
void HlxAudioReceiver::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void HlxAudioReceiver::Handle(const uint8_t* data, size_t size) {
    std::lock_guard lock(mutex_);
    if (size == 0) {
        ++keepAlives_;
        return;
    }
    // Exactly 12 + 4 * 240 = 972 bytes without the window and 12 + 4 * 360 = 1452 with it. The top
    // two bits of the first byte must hold RTP version 2.
    const size_t expected = kRtpHeader + 4 * (window_ ? kWindowFloats : kPacketFloats);
    if (size != expected || (data[0] & 0xC0) != 0x80) {
        ++malformed_;
        return;
    }
    ++packets_;
    std::vector<float> floats((size - kRtpHeader) / 4);
    // Copied rather than cast, as the bytes after the header need not be aligned for float.
    std::memcpy(floats.data(), data + kRtpHeader, floats.size() * 4);
    if (!window_) {
        samples_.insert(samples_.end(), floats.begin(), floats.end());
        return;
    }
    // The previous packet's last third faded out, plus this packet's first third (the same
    // samples faded in), gives those samples back.
    constexpr size_t third = kWindowFloats / 3;
    // The first windowed packet has no earlier tail to add, so it gives only its middle 120
    // floats; each later one gives 240.
    if (!pendingFadeOut_.empty())
        for (size_t k = 0; k < third; ++k) samples_.push_back(pendingFadeOut_[k] + floats[k]);
    samples_.insert(samples_.end(), floats.begin() + third, floats.begin() + 2 * third);
    pendingFadeOut_.assign(floats.begin() + 2 * third, floats.end());
}

std::vector<float> HlxAudioReceiver::Samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}
uint64_t HlxAudioReceiver::Packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}
uint64_t HlxAudioReceiver::KeepAlives() const {
    std::lock_guard lock(mutex_);
    return keepAlives_;
}
uint64_t HlxAudioReceiver::Malformed() const {
    std::lock_guard lock(mutex_);
    return malformed_;
}

bool HlxAudioReceiver::WaitForSamples(size_t samples, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // Samples are appended under this same mutex, so the notification sent after Handle cannot be
    // lost between the check and the wait.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return samples_.size() >= samples; });
}

bool WriteWav(const std::string& path, const std::vector<float>& samples, int channels, int sampleRate) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto put16 = [f](uint32_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    // Low half first, and put16 writes the low byte first, which gives the little-endian order of
    // WAV on any host.
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 480 samples are 960 data bytes, so 996 is
    // written.
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(static_cast<uint32_t>(channels));
    put32(static_cast<uint32_t>(sampleRate));
    put32(static_cast<uint32_t>(sampleRate * channels * 2));
    put16(static_cast<uint32_t>(channels * 2));
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(dataBytes);
    for (float s : samples) {
        // NaN becomes silence and the rest is limited to -1..1, so the product fits 16 bits: 1.0
        // gives 32767 and -1.0 gives -32767.
        const float clamped = std::isnan(s) ? 0.0f : (s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s));
        put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(clamped * 32767.0f))));
    }
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    return std::fclose(f) == 0;
}

HlxEventReceiver::~HlxEventReceiver() {
    Stop();
}

bool HlxEventReceiver::Start(const std::string& address, uint16_t port, std::string* error) {
    socket_ = OpenUdpReceiveSocket(address, port, error);
    if (socket_ < 0) return false;
    stop_ = false;
    thread_ = std::thread([this] {
        ReceiveLoop(socket_, stop_, [this](const uint8_t* d, size_t n) {
            std::lock_guard lock(mutex_);
            // Each datagram is kept whole as one event, including an empty one.
            events_.emplace_back(d, d + n);
        });
    });
    return true;
}

void HlxEventReceiver::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

std::vector<std::vector<uint8_t>> HlxEventReceiver::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// For 0x12345678 the last four bytes are 78 56 34 12.
std::vector<uint8_t> MakeRateReport(uint32_t txPending) {
    return {0,
            0,
            0,
            0,
            static_cast<uint8_t>(txPending),
            static_cast<uint8_t>(txPending >> 8),
            static_cast<uint8_t>(txPending >> 16),
            static_cast<uint8_t>(txPending >> 24)};
}

// "3x5,1x0" gives 5, 5, 5, 0. One bad item discards the whole script, so the caller never gets
// part of it.
std::vector<uint32_t> ParseRateScript(const std::string& script) {
    std::vector<uint32_t> out;
    size_t at = 0;
    while (at < script.size()) {
        const size_t comma = script.find(',', at);
        const std::string item = script.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const size_t x = item.find('x');
        char* end = nullptr;
        if (x == std::string::npos) return {};
        const unsigned long count = std::strtoul(item.c_str(), &end, 10);
        // The count must end right at the x, which rejects "3 x5" and a missing count. The limit
        // of 100000 holds for each item, not for the total.
        if (end != item.c_str() + x || count == 0 || count > 100000) return {};
        const unsigned long value = std::strtoul(item.c_str() + x + 1, &end, 10);
        // "3x" needs the size test: strtoul reads nothing there and leaves end at the terminator,
        // as if all had been read.
        if (*end != '\0' || x + 1 == item.size() || value > 0xFFFFFFFFul) return {};
        out.insert(out.end(), count, static_cast<uint32_t>(value));
        if (comma == std::string::npos) break;
        if (comma + 1 == script.size()) return {};  // a trailing comma leaves an item out
        at = comma + 1;
    }
    return out;
}

// Two digits per byte with no separator: 0a and ff give "0aff".
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

}  // namespace headset
