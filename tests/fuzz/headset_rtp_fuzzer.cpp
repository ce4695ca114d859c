// A run of datagrams on an eye's RTP port: each is parsed, the good ones rebuild access units.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "access_unit_assembler.h"
#include "framecast_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The assembler holds a frame-sized buffer, too costly to make per input; what one input
    // leaves half-built the next one meets, as a headset would after a lost packet.
    static headset::AccessUnitAssembler assembler;
    while (in.remaining_bytes() > 0) {
        const std::vector<uint8_t> datagram = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 1500));
        const auto packet = headset::ParseRtpPacket(datagram.data(), datagram.size());
        if (!packet) continue;
        // The view lies inside the datagram.
        if (packet->payload < datagram.data() ||
            packet->payload + packet->payloadSize > datagram.data() + datagram.size())
            std::abort();
        (void)headset::PayloadCrc(packet->payload, packet->payloadSize);
        if (const headset::AccessUnit* unit = assembler.Add(*packet)) {
            if (unit->size > headset::AccessUnitAssembler::kMaxUnitBytes) std::abort();
            volatile uint8_t sum = 0;
            for (size_t i = 0; i < unit->size; ++i) sum = sum + unit->data[i];  // every byte is readable
        }
    }
    return 0;
}
