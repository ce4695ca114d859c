#include "rtp/DatagramBatch.h"

#include <netinet/udp.h>

#include <cerrno>
#include <cstring>

namespace HLX {

void DatagramBatch::UseSocket(int socket) {
    socket_ = socket;
    int segmentSize = 0;
    socklen_t length = sizeof segmentSize;
    offloadOffered_ = ::getsockopt(socket, SOL_UDP, UDP_SEGMENT, &segmentSize, &length) == 0;
    offload_ = offloadOffered_;
    count_ = 0;
}

void DatagramBatch::Add(size_t headerSize, const uint8_t* payload, size_t payloadSize) {
    parts_[2 * count_] = iovec{headers_[count_], headerSize};
    parts_[2 * count_ + 1] = iovec{const_cast<uint8_t*>(payload), payloadSize};
    sizes_[count_] = headerSize + payloadSize;
    ++count_;
}

size_t DatagramBatch::RunLength(size_t from) const {
    // Equal-sized packets, and at most one shorter one to end the run: the kernel cuts the
    // datagram at every segment size and leaves the rest as the last packet.
    const size_t segment = sizes_[from];
    size_t n = 1;
    size_t bytes = segment;
    while (from + n < count_ && n < kMaxSegments) {
        const size_t size = sizes_[from + n];
        if (size > segment || bytes + size > kMaxSegmentedBytes) break;
        bytes += size;
        ++n;
        if (size < segment) break;
    }
    return n;
}

size_t DatagramBatch::PrepareMessages(size_t from) {
    size_t m = 0;
    for (size_t p = from; p < count_; ++m) {
        const size_t n = offload_ ? RunLength(p) : 1;
        msghdr& header = messages_[m].msg_hdr;
        header = msghdr{};
        messages_[m].msg_len = 0;
        header.msg_iov = &parts_[2 * p];
        header.msg_iovlen = 2 * n;
        if (n > 1) {
            header.msg_control = controls_[m].bytes;
            header.msg_controllen = sizeof controls_[m].bytes;
            cmsghdr* control = CMSG_FIRSTHDR(&header);
            control->cmsg_level = SOL_UDP;
            control->cmsg_type = UDP_SEGMENT;
            control->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            const auto segment = static_cast<uint16_t>(sizes_[p]);
            std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
        }
        firstPacket_[m] = p;
        packetCount_[m] = n;
        p += n;
    }
    return m;
}

DatagramBatch::Outcome DatagramBatch::Flush() {
    Outcome outcome;
    bool staleErrorCleared = false;
    for (size_t done = 0; done < count_;) {
        const size_t messages = PrepareMessages(done);
        const int sent = ::sendmmsg(socket_, messages_, static_cast<unsigned>(messages), MSG_NOSIGNAL);
        if (sent > 0) {
            for (int m = 0; m < sent; ++m) {
                outcome.sentPackets += packetCount_[m];
                if (packetCount_[m] > 1) ++segmentedSends_;
            }
            done = firstPacket_[sent - 1] + packetCount_[sent - 1];
            continue;
        }
        const int error = errno;
        if (error == EINTR) continue;
        // A connected UDP socket reports a port-unreachable answer to an earlier datagram on
        // the next send and drops that one. The headset opening its port late is no reason to
        // lose packets: the report is cleared by the failed call, so send once more.
        if (error == ECONNREFUSED && !staleErrorCleared) {
            staleErrorCleared = true;
            continue;
        }
        // A kernel or device that refuses segmented sends gets one message per packet from now
        // on; the packets on the wire are the same.
        if (offload_ && packetCount_[0] > 1 &&
            (error == EINVAL || error == EIO || error == ENOPROTOOPT || error == EOPNOTSUPP)) {
            offload_ = false;
            continue;
        }
        outcome.failedPackets += packetCount_[0];
        outcome.error = error;
        done = firstPacket_[0] + packetCount_[0];
    }
    count_ = 0;
    return outcome;
}

}  // namespace HLX
