/*
 * Checks a datagram's size and RTP version, then copies out what follows the fixed header.
 */
#include "MicRtpPacket.h"

#include <cstring>

namespace micbridge {

bool parseMicRtp(const uint8_t* datagram, int length, uint8_t* payloadOut, int* payloadLength) {
    if (payloadLength) *payloadLength = 0;
    if (!datagram || !payloadOut || !payloadLength) return false;
    // Also keeps the copy's size from going negative; 972 bytes yield 960.
    if (length < kRtpHeaderBytes || length > kMaxDatagramBytes) return false;
    if ((datagram[0] >> 6) != 2) return false;
    std::memcpy(payloadOut, datagram + kRtpHeaderBytes, length - kRtpHeaderBytes);
    *payloadLength = length - kRtpHeaderBytes;
    return true;
}

}  // namespace micbridge
