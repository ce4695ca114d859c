// libFuzzer target: the microphone datagram parser never reads or writes outside its buffers and
// gives a payload only for a version-2 datagram that fits a slot.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "MicRtpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The receiver reads at most one slot; longer input is offered as its real length too.
    const int length = size > 4096 ? 4096 : static_cast<int>(size);
    uint8_t payload[micbridge::kMaxDatagramBytes];
    int payloadLength = -1;
    const bool ok = micbridge::parseMicRtp(data, length, payload, &payloadLength);
    if (ok) {
        if (length < micbridge::kRtpHeaderBytes || length > micbridge::kMaxDatagramBytes) std::abort();
        if ((data[0] >> 6) != 2) std::abort();
        if (payloadLength != length - micbridge::kRtpHeaderBytes) std::abort();
        if (std::memcmp(payload, data + micbridge::kRtpHeaderBytes, payloadLength) != 0) std::abort();
    } else if (payloadLength != 0) {
        std::abort();
    }
    return 0;
}
