#pragma once
// One RTP stream towards the headset: a UDP socket, or a TCP server that waits for the headset
// to connect, frames every packet with its length, and takes the headset back when it connects
// again (TcpHeadsetLink).
//
// The stream does not know what it carries: owners hand it one packet at a time as parts, and it
// assembles them behind an RTP header (with an optional two-part header extension) in one buffer
// allocated up front. One sending thread at a time; the stream takes no lock on that path.
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "plat/repeated_line.h"
#include "rtp/DatagramBatch.h"
#include "rtp/RTPPacketParts.h"
#include "rtp/TcpHeadsetLink.h"

namespace HLX {

class HLXRTPStream {
public:
    static constexpr uint32_t kTcpServer = 0;     // streamingMode; any other value is UDP
    static constexpr size_t kHeaderReserve = 40;  // what a packet keeps free beyond its payload
    static constexpr uint16_t kExtensionProfile = 0xBCAD;
    static constexpr uint8_t kPayloadType = 96;
    // The TCP framing carries the length in two bytes.
    static constexpr int32_t kMaxTcpPacket = 0xFFFF;

    // bufferSize is the largest packet in bytes. TCP mode blocks here until the headset connects:
    // from headsetAddress (or loopback) when that is given, else from anywhere.
    HLXRTPStream(uint32_t port, int32_t bufferSize, uint32_t streamingMode, const char* headsetAddress = nullptr);
    virtual ~HLXRTPStream();
    HLXRTPStream(const HLXRTPStream&) = delete;
    HLXRTPStream& operator=(const HLXRTPStream&) = delete;

    // Sends to ip:port from now on. A TCP stream has its connection already: it takes ip as the
    // headset's address, and refuses connections from other addresses from then on.
    bool Connect(const char* ip, uint32_t port);
    void SetSSRC(uint32_t ssrc) { ssrc_ = ssrc; }
    // Returns the bytes that went out; 0 for a packet that was skipped or dropped. Between
    // BeginBatch and EndBatch a UDP stream gathers the packets (their payloads must stay where
    // they are until EndBatch) and sends them together; the result is then the bytes given to
    // the batch. TCP streams send each packet at once either way.
    size_t SendPacket(const RTPPacketParts& parts);
    void BeginBatch();
    void EndBatch();
    // Batches of a UDP stream may leave as offloaded datagrams where the kernel takes them (the
    // default); the datagrams on the wire are the same either way.
    void AllowSegmentOffload(bool allowed) {
        if (batch_) batch_->AllowSegmentOffload(allowed);
    }
    bool SegmentOffloadActive() const { return batch_ && batch_->SegmentOffloadActive(); }
    uint64_t SegmentedSends() const { return batch_ ? batch_->SegmentedSends() : 0; }

    // The most payload-header plus payload bytes one packet of bufferSize can carry; negative
    // when nothing fits. The second form is for packets with a header extension of those parts.
    static int64_t MaxPayload(int32_t bufferSize, const RTPPacketParts& parts);
    static int64_t MaxPayload(int32_t bufferSize, size_t extension1Size, size_t extension2Size);

    // TCP: takes the headset's new connection when one is waiting (it dropped the old one, or
    // connected again). True when one was taken: the owner calls this between whole units and
    // starts the new connection with a key frame. Always false on UDP.
    bool TakeNewConnection();
    // Whether packets were dropped since the last call (a full or lost connection); clears it.
    bool TakeLoss() { return std::exchange(lost_, false); }
    bool IsTcp() const { return streamingMode_ == kTcpServer; }

    // The keep-alive: an empty datagram. TCP streams have none: on TCP nothing reaches the wire.
    // Called by the registry's timer thread under the registry's lock.
    void SendDummyPacket();

    const char* Name() const { return name_; }
    bool IsValid() const { return valid_; }
    int32_t BufferSize() const { return bufferSize_; }
    uint32_t Port() const { return port_; }
    uint32_t PacketCounter() const { return packetCounter_; }
    uint32_t KeepAliveInterval() const { return keepAliveInterval_; }
    size_t PacketLength() const { return packetLength_; }

private:
    bool CreateSocket(const char* headsetAddress);
    void BuildPacket(const RTPPacketParts& parts);
    // Writes the RTP header, the extension and the payload header; returns their size.
    size_t WriteHeader(uint8_t* out, const RTPPacketParts& parts);
    static size_t HeaderSize(const RTPPacketParts& parts);
    void FlushBatch();
    size_t Transmit();

    char name_[32];
    bool valid_ = true;
    int32_t bufferSize_;
    uint32_t port_;
    uint32_t packetCounter_ = 0;
    uint32_t ssrc_ = 0;
    size_t packetLength_ = 0;
    size_t bufferCapacity_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    bool bufferAllocated_ = false;
    sockaddr_in destination_{};
    int socket_ = -1;
    uint32_t streamingMode_;
    uint32_t keepAliveInterval_ = 0;  // microseconds
    // Read by the keep-alive thread: a UDP stream has nowhere to send before Connect.
    std::atomic<bool> connected_{false};
    std::unique_ptr<TcpHeadsetLink> tcp_;
    std::unique_ptr<DatagramBatch> batch_;  // UDP streams
    bool batching_ = false;
    bool lost_ = false;
    plat::RepeatedLine skippedLines_;
    plat::RepeatedLine failedSendLines_;
    plat::RepeatedLine failedDummyLines_;  // the keep-alive thread's
};

}  // namespace HLX
