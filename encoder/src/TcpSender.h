#pragma once
// Encoded frames over one TCP connection to the headset: every unit as a
// TcpFrame (length, payload type, flag, PoseHeader, unit). A failed send drops
// the rest of the frame and asks the sender's reconnect thread for a new
// connection.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <thread>

#include "PoseHeader.h"

namespace framecast {

// The 62 bytes in front of every unit on the stream.
struct TcpFrameHeader {
    int32_t length;       // bytes of the unit, little-endian
    uint8_t payloadType;  // 96 H.264, 98 HEVC
    uint8_t flag;         // eye index on a shared connection, 0xFF on a per-eye one
    PoseHeader pose;      // no CRC on TCP
} __attribute__((packed));
static_assert(sizeof(TcpFrameHeader) == 62);
static_assert(offsetof(TcpFrameHeader, length) == 0);
static_assert(offsetof(TcpFrameHeader, payloadType) == 4);
static_assert(offsetof(TcpFrameHeader, flag) == 5);
static_assert(offsetof(TcpFrameHeader, pose) == 6);

class TcpSender {
public:
    static constexpr uint32_t kReconnectMessage = 1135;
    static constexpr uint8_t kPerEyeFlag = 0xFF;
    static constexpr int kSendBufferBytes = 6 * 1024 * 1024;
    static constexpr uint32_t kDefaultSendTimeoutMs = 2000;
    static constexpr uint32_t kDefaultConnectTimeoutMs = 2000;
    static constexpr uint32_t kRetryBackoffMs = 100;

    explicit TcpSender(uint32_t eye);
    ~TcpSender();
    TcpSender(const TcpSender&) = delete;
    TcpSender& operator=(const TcpSender&) = delete;

    // The eye's sender of the library (eye 0 the left and shared one), made unconnected on first use.
    static TcpSender& Instance(uint32_t eye);
    // Stops the reconnect threads and frees both senders; done when the library is unloaded.
    static void ReleaseInstances();

    // Starts the reconnect thread (once), replaces any earlier socket and
    // connects. True when connected.
    bool Connect(const char* ip, uint16_t port);
    // Sends one unit as a TcpFrame. Returns the bytes written, -1 on a socket
    // error, 0 when not connected (the unit is dropped and a reconnect requested).
    int SendNal(const uint8_t* unit, size_t n, const PoseHeader& header, uint8_t payloadType, uint8_t flag,
                uint64_t onlyOnConnection = kAnyConnection);
    // Cuts the frame as the RTP sender does and sends every unit. After a socket
    // error the rest of the frame is dropped. Returns false when anything was dropped.
    // With a connection number (see connection()), units go only on that
    // connection: a frame never continues on a newer one, where the headset
    // lacks the pictures it refers to.
    bool SendFrame(const uint8_t* data, size_t size, bool isH264, const PoseHeader& header, uint8_t flag,
                   uint64_t onlyOnConnection = kAnyConnection);
    static constexpr uint64_t kAnyConnection = ~uint64_t{0};
    // Counts the connections made so far (0: never connected). A new number
    // means a new stream at the headset, which must start with a key frame.
    uint64_t connection() const { return connection_.load(std::memory_order_acquire); }
    // Closes the socket and connects again to the stored destination; 1 on success.
    int Reconnect();

    bool connected() const { return connected_.load(std::memory_order_acquire); }
    void SetShortStartCodes(bool on) { shortStartCodes_ = on; }
    void SetSendTimeoutMs(uint32_t ms) { sendTimeoutMs_ = ms; }
    void SetConnectTimeoutMs(uint32_t ms) { connectTimeoutMs_ = ms; }

private:
    void StartReconnectThread();
    void StopReconnectThread();
    void ReconnectThread();
    // Asks the reconnect thread for a new connection unless a request is pending.
    void RequestReconnect();
    // Takes a newly connected socket in place of the old one.
    void Adopt(int socket);
    // A connected socket with the sender's options, or -1.
    int OpenConnectedSocket(const sockaddr_in& destination);
    // Writes every byte of the gathered buffers; false on an error or time-out.
    bool WriteAll(int socket, struct iovec* parts, int count);

    const uint32_t eye_;
    bool shortStartCodes_ = false;
    uint32_t sendTimeoutMs_ = kDefaultSendTimeoutMs;
    uint32_t connectTimeoutMs_ = kDefaultConnectTimeoutMs;

    // Guards the socket and the destination: a socket is never replaced while a
    // unit is being written to it.
    std::mutex socketMutex_;
    int socket_ = -1;
    sockaddr_in destination_{};
    bool hasDestination_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> connection_{0};

    // Keeps the frames of the two eyes of a shared connection from interleaving.
    std::mutex frameMutex_;

    // Reconnect requests (the message 1135 of the design) reach the thread
    // through this mailbox rather than a thread-message queue: such a queue's
    // per-thread owner is a thread_local with a destructor, and a thread living as
    // long as the library with one would keep the library from ever unloading.
    std::mutex threadMutex_;  // starting and stopping the thread
    std::thread reconnectThread_;
    std::mutex mailboxMutex_;
    std::condition_variable mailbox_;
    bool reconnectPending_ = false;
    bool quit_ = false;
};

}  // namespace framecast
