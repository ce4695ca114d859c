// The encoder's TCP byte stream in chunks of any size: cut into frames, which rebuild access
// units, until the reader calls the connection unusable.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "framecast_wire.h"
#include "tcp_frame_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Both hold frame-sized buffers, too costly to make per input: they live on from one input
    // to the next, as on one long connection, and the reader is replaced only once it has
    // called the connection unusable.
    static headset::TcpUnitAssembler* assembler = new headset::TcpUnitAssembler();
    static headset::TcpFrameReader* reader = new headset::TcpFrameReader();
    while (in.remaining_bytes() > 0) {
        const std::vector<uint8_t> chunk = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 256));
        const bool usable = reader->Feed(chunk.data(), chunk.size(),
                                         [](const headset::TcpFrameHeader& header, const uint8_t* unit, size_t n) {
                                             if (n == 0 || static_cast<size_t>(header.length) != n) std::abort();
                                             if (const headset::AccessUnit* au = assembler->Add(header, unit, n)) {
                                                 volatile uint8_t sum = 0;
                                                 for (size_t i = 0; i < au->size; ++i) sum = sum + au->data[i];
                                             }
                                         });
        if (!usable) {
            delete reader;
            reader = new headset::TcpFrameReader();
            break;
        }
    }
    return 0;
}
