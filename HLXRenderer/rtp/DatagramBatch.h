#pragma once
// Packets of one UDP stream gathered and sent together: each packet is its header, written in
// place into one of the batch's own header slots, and its payload, pointed at where the owner
// holds it (never copied). A flush sends them all, in order, with as few system calls as the
// kernel allows: one sendmmsg, and runs of equal-sized packets as one datagram that the kernel
// cuts up (UDP segmentation offload) where it takes that. The datagrams that leave are the same
// either way. Everything is allocated with the batch; adding and flushing allocate nothing.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace HLX {

class DatagramBatch {
public:
    static constexpr size_t kPackets = 64;
    static constexpr size_t kHeaderBytes = 128;  // RTP header, extension and payload header
    // One offload send carries at most this many packets (the kernel's limit) and bytes (one
    // IPv4 datagram's payload).
    static constexpr size_t kMaxSegments = 64;
    static constexpr size_t kMaxSegmentedBytes = 65535 - 20 - 8;

    struct Outcome {
        size_t sentPackets = 0;
        size_t failedPackets = 0;
        int error = 0;  // the last failure's errno
    };

    // Asks the socket whether the kernel offers segmentation offload.
    void UseSocket(int socket);
    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ == kPackets; }
    // The header slot of the next packet.
    uint8_t* NextHeader() { return headers_[count_]; }
    // Adds the next packet: headerSize bytes written into NextHeader(), then the payload, which
    // must stay where it is until the flush.
    void Add(size_t headerSize, const uint8_t* payload, size_t payloadSize);
    // Sends every packet added and empties the batch.
    Outcome Flush();
    // Whether runs may leave as offloaded datagrams (where the kernel offers it); on by default.
    void AllowSegmentOffload(bool allowed) { offload_ = allowed && offloadOffered_; }
    bool SegmentOffloadActive() const { return offload_; }
    uint64_t SegmentedSends() const { return segmentedSends_; }

private:
    // Fills messages_ from packet `from` on; returns how many messages.
    size_t PrepareMessages(size_t from);
    // How many packets from `from` can leave as one offloaded datagram.
    size_t RunLength(size_t from) const;

    int socket_ = -1;
    bool offloadOffered_ = false;
    bool offload_ = false;
    uint64_t segmentedSends_ = 0;
    size_t count_ = 0;
    alignas(8) uint8_t headers_[kPackets][kHeaderBytes];
    iovec parts_[2 * kPackets];
    size_t sizes_[kPackets];
    mmsghdr messages_[kPackets];
    size_t firstPacket_[kPackets];
    size_t packetCount_[kPackets];
    union SegmentControl {
        cmsghdr header;
        uint8_t bytes[CMSG_SPACE(sizeof(uint16_t))];
    };
    SegmentControl controls_[kPackets];
};

}  // namespace HLX
