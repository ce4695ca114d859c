#include "rtp/HLXRTPStream.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "HLXUtils/HLXSettings.h"
#include "HLXUtils/Log.h"
#include "rtp/RTPStreamRegistry.h"
#include "settings/SettingKeys.h"

namespace HLX {
namespace {

constexpr size_t kRtpHeaderSize = 12;
constexpr size_t kExtensionHeaderSize = 4;

size_t RoundUp4(size_t n) {
    return (n + 3) & ~static_cast<size_t>(3);
}

void PutBigEndian16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A stream that cannot be made is made again at every frame of a set-up that keeps failing: its
// reason is written the first time and then every 1000th, with the count.
class SetUpFailureLine {
public:
    bool Due(uint64_t* count) {
        std::lock_guard lock(mutex_);
        const bool due = line_.due();
        *count = line_.count();
        return due;
    }

private:
    std::mutex mutex_;
    plat::RepeatedLine line_;
};

// What a stream's set-up can fail at; each has its own count.
enum SetUpStep { kBufferStep, kSocketStep, kSendBufferStep, kTimeoutStep, kBindStep, kSetUpSteps };

SetUpFailureLine g_setUpFailures[kSetUpSteps];

void LogSetUpFailure(SetUpStep step, const char* name, const char* what, int error) {
    uint64_t count = 0;
    if (!g_setUpFailures[step].Due(&count)) return;
    Log(5, nullptr, "%s : %s (%d) (%llu times)", name, what, error, static_cast<unsigned long long>(count));
}

}  // namespace

HLXRTPStream::HLXRTPStream(uint32_t port, int32_t bufferSize, uint32_t streamingMode, const char* headsetAddress)
    : bufferSize_(bufferSize), port_(port), streamingMode_(streamingMode) {
    std::snprintf(name_, sizeof name_, "HLXRTPStream-%u", port);
    if (streamingMode_ == kTcpServer && bufferSize_ > kMaxTcpPacket) {
        Log(4, nullptr, "%s : packet size %d does not fit the 2-byte TCP length, using %d", name_, bufferSize_,
            kMaxTcpPacket);
        bufferSize_ = kMaxTcpPacket;
    }
    if (bufferSize_ > 0) buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize_)]);
    if (!buffer_) {
        LogSetUpFailure(kBufferStep, name_, "Failed to allocate memory for packet buffer!", 0);
        valid_ = false;
    } else {
        bufferAllocated_ = true;
        bufferCapacity_ = static_cast<size_t>(bufferSize_);
        // The buffer first: a TCP stream may wait a long while for its headset, and must be able
        // to send the moment it is in.
        valid_ = CreateSocket(headsetAddress);
    }
    RTPStreamRegistry::Register(this, keepAliveInterval_);
}

HLXRTPStream::~HLXRTPStream() {
    RTPStreamRegistry::Unregister(this);
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool HLXRTPStream::CreateSocket(const char* headsetAddress) {
    const HLXSettings settings(kPluginSettingsFile);
    const int txSocketSize = settings.GetValue("rtp", "txSocketSize", 1000000000);
    const int dummyInterval = settings.GetValue("session", "dummyPktInterval", 1);

    const bool udp = streamingMode_ != kTcpServer;
    const int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0) {
        LogSetUpFailure(kSocketStep, name_, "Failed to create socket!", errno);
        return false;
    }
    // A TCP stream's listener belongs to its link from here on; a UDP socket is the stream's.
    if (udp) {
        socket_ = fd;
        batch_ = std::make_unique<DatagramBatch>();
        batch_->UseSocket(fd);
    } else {
        tcp_ = std::make_unique<TcpHeadsetLink>(name_, static_cast<size_t>(bufferSize_));
        tcp_->AdoptListener(fd);
        tcp_->SetHeadsetAddress(headsetAddress);
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &txSocketSize, sizeof txSocketSize) != 0) {
        LogSetUpFailure(kSendBufferStep, name_, "Failed to set socket send buffer size!", errno);
        return false;
    }
    int granted = 0;
    socklen_t length = sizeof granted;
    ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &granted, &length);
    Log(2, nullptr, "%s : socket send buffer size = %d", name_, granted);

    // A negative interval from the file means no keep-alive rather than a huge one. On TCP an
    // empty send puts nothing on the wire, so a TCP stream has none.
    keepAliveInterval_ = udp && dummyInterval > 0 ? static_cast<uint32_t>(dummyInterval) * 1000u : 0u;

    // The stream never receives. A listening socket gets no time-out: on Linux it would also end
    // accept after 100 ms, and the set-up would give up on a headset that connects later; the
    // link puts it on the accepted connection instead.
    const timeval receiveTimeout{0, 100000};
    if (udp && ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout) != 0) {
        LogSetUpFailure(kTimeoutStep, name_, "Failed to set socket receive timeout!", errno);
        return false;
    }
    const int reuse = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
        Log(5, nullptr, "%s : Failed to set socket address reuse! (%d)", name_, errno);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(port_));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        LogSetUpFailure(kBindStep, name_, "Failed to bind to socket address!", errno);
        return false;
    }
    if (udp) return true;
    if (!tcp_->Listen() || !tcp_->WaitForHeadset()) return false;
    connected_.store(true, std::memory_order_release);
    return true;
}

bool HLXRTPStream::Connect(const char* ip, uint32_t port) {
    if (!valid_) {
        Log(5, nullptr, "%s : skipping connect", name_);
        return false;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(port));
    if (!ip || ::inet_pton(AF_INET, ip, &destination.sin_addr) != 1) {
        Log(5, nullptr, "%s : Failed to connect to destination address! (%d)", name_, EINVAL);
        return false;
    }
    destination_ = destination;
    if (tcp_) {
        tcp_->SetHeadsetAddress(ip);
        Log(2, nullptr, "%s : headset=%s; connections from other addresses are refused", name_, ip);
        return true;
    }
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&destination_), sizeof destination_) != 0) {
        Log(5, nullptr, "%s : Failed to connect to destination address! (%d)", name_, errno);
        return false;
    }
    connected_.store(true, std::memory_order_release);
    Log(2, nullptr, "%s : destination=%s:%d", name_, ip, static_cast<int>(port));
    return true;
}

int64_t HLXRTPStream::MaxPayload(int32_t bufferSize, size_t extension1Size, size_t extension2Size) {
    return static_cast<int64_t>(bufferSize) - static_cast<int64_t>(kHeaderReserve) -
           static_cast<int64_t>(kExtensionHeaderSize + RoundUp4(extension1Size + extension2Size));
}

int64_t HLXRTPStream::MaxPayload(int32_t bufferSize, const RTPPacketParts& parts) {
    if (!parts.HasExtension()) return static_cast<int64_t>(bufferSize) - static_cast<int64_t>(kHeaderReserve);
    return MaxPayload(bufferSize, parts.extensionPart1 ? parts.extensionPart1Size : 0,
                      parts.extensionPart2 ? parts.extensionPart2Size : 0);
}

size_t HLXRTPStream::SendPacket(const RTPPacketParts& parts) {
    if (!valid_) {
        if (skippedLines_.due())
            Log(5, nullptr, "%s : skipping a packet send (%llu skipped)", name_,
                static_cast<unsigned long long>(skippedLines_.count()));
        return 0;
    }
    const size_t headerSize = parts.payloadHeader ? parts.payloadHeaderSize : 0;
    const size_t payloadSize = parts.payload ? parts.payloadSize : 0;
    const int64_t maxPayload = MaxPayload(bufferSize_, parts);
    if (static_cast<int64_t>(headerSize + payloadSize) > maxPayload) {
        Log(5, nullptr, "%s : dropping the packet since payloadSize(%d) > maxPayloadSize (%d)", name_,
            static_cast<int>(headerSize + payloadSize), static_cast<int>(maxPayload));
        return 0;
    }
    if (batching_) {
        const size_t header = HeaderSize(parts);
        if (header <= DatagramBatch::kHeaderBytes) {
            WriteHeader(batch_->NextHeader(), parts);
            ++packetCounter_;
            batch_->Add(header, parts.payload, payloadSize);
            packetLength_ = header + payloadSize;
            if (batch_->Full()) FlushBatch();
            return packetLength_;
        }
        // A header too large for a batch slot goes the single way, after what came before it.
        FlushBatch();
    }
    BuildPacket(parts);
    RTPStreamRegistry::Kick();
    return Transmit();
}

void HLXRTPStream::BeginBatch() {
    batching_ = valid_ && batch_ != nullptr;
}

void HLXRTPStream::EndBatch() {
    if (!batching_) return;
    FlushBatch();
    batching_ = false;
}

void HLXRTPStream::FlushBatch() {
    if (batch_->Empty()) return;
    RTPStreamRegistry::Kick();
    const DatagramBatch::Outcome outcome = batch_->Flush();
    if (outcome.failedPackets == 0) return;
    lost_ = true;
    if (failedSendLines_.due())
        Log(5, nullptr, "%s : Failed to send data on socket! (%d) (%llu failed)", name_, outcome.error,
            static_cast<unsigned long long>(failedSendLines_.count()));
}

size_t HLXRTPStream::HeaderSize(const RTPPacketParts& parts) {
    size_t size = kRtpHeaderSize;
    if (parts.HasExtension())
        size += kExtensionHeaderSize + RoundUp4((parts.extensionPart1 ? parts.extensionPart1Size : 0) +
                                                (parts.extensionPart2 ? parts.extensionPart2Size : 0));
    return size + (parts.payloadHeader ? parts.payloadHeaderSize : 0);
}

void HLXRTPStream::BuildPacket(const RTPPacketParts& parts) {
    size_t at = WriteHeader(buffer_.get(), parts);
    if (parts.payload && parts.payloadSize) {
        std::memcpy(buffer_.get() + at, parts.payload, parts.payloadSize);
        at += parts.payloadSize;
    }
    packetLength_ = at;
    ++packetCounter_;
}

size_t HLXRTPStream::WriteHeader(uint8_t* p, const RTPPacketParts& parts) {
    const bool extension = parts.HasExtension();
    p[0] = extension ? 0x90 : 0x80;
    p[1] = static_cast<uint8_t>(kPayloadType | (parts.marker ? 0x80 : 0x00));
    PutBigEndian16(p + 2, packetCounter_ & 0xFFFF);
    PutBigEndian32(p + 4, static_cast<uint32_t>(parts.timestamp));
    PutBigEndian32(p + 8, ssrc_);
    size_t at = kRtpHeaderSize;
    if (extension) {
        const size_t size1 = parts.extensionPart1 ? parts.extensionPart1Size : 0;
        const size_t size2 = parts.extensionPart2 ? parts.extensionPart2Size : 0;
        PutBigEndian16(p + at, kExtensionProfile);
        PutBigEndian16(p + at + 2, static_cast<uint32_t>((size1 + size2 + 3) / 4));
        at += kExtensionHeaderSize;
        if (size1) std::memcpy(p + at, parts.extensionPart1, size1);
        // The headset tells a sequence wrap from a lost run of packets by this count.
        if (size2 >= 4) PutBigEndian16(parts.extensionPart2 + 2, packetCounter_ >> 16);
        if (size2) std::memcpy(p + at + size1, parts.extensionPart2, size2);
        const size_t padded = RoundUp4(size1 + size2);
        std::memset(p + at + size1 + size2, 0, padded - size1 - size2);
        at += padded;
    }
    if (parts.payloadHeader && parts.payloadHeaderSize) {
        std::memcpy(p + at, parts.payloadHeader, parts.payloadHeaderSize);
        at += parts.payloadHeaderSize;
    }
    return at;
}

bool HLXRTPStream::TakeNewConnection() {
    return valid_ && tcp_ && tcp_->TakeNewConnection();
}

size_t HLXRTPStream::Transmit() {
    if (tcp_) {
        if (tcp_->Send(buffer_.get(), packetLength_) == TcpHeadsetLink::SendResult::kSent) return packetLength_;
        lost_ = true;
        return 0;
    }
    bool staleErrorCleared = false;
    for (;;) {
        const ssize_t n = ::send(socket_, buffer_.get(), packetLength_, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        // A connected UDP socket reports a port-unreachable answer to an earlier datagram on
        // the next send and drops that one. The headset opening its port late is no reason to
        // lose a packet: the report is cleared by the failed call, so send once more.
        if (errno == ECONNREFUSED && !staleErrorCleared) {
            staleErrorCleared = true;
            continue;
        }
        lost_ = true;
        if (failedSendLines_.due())
            Log(5, nullptr, "%s : Failed to send data on socket! (%d) (%llu failed)", name_, errno,
                static_cast<unsigned long long>(failedSendLines_.count()));
        return 0;
    }
}

void HLXRTPStream::SendDummyPacket() {
    // An invalid stream sends nothing, a UDP stream has no destination before Connect, and on
    // TCP an empty send carries nothing.
    if (!valid_ || tcp_ || !connected_.load(std::memory_order_acquire)) return;
    ssize_t n = ::send(socket_, buffer_.get(), 0, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == ECONNREFUSED) n = ::send(socket_, buffer_.get(), 0, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full send buffer means packets are going out anyway: no keep-alive is needed.
    if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) return;
    const int error = errno;
    if (!failedDummyLines_.due()) return;
    char message[128];
    char text[65];
    std::snprintf(text, sizeof text, "%s", strerror_r(error, message, sizeof message));
    Log(5, nullptr, "%s : Failed to send dummy packet! errno %d: %s (%llu failed)", name_, error, text,
        static_cast<unsigned long long>(failedDummyLines_.count()));
}

}  // namespace HLX
