// Rate reports of any shape into the decision: the frame rate from the first bytes, then
// datagrams cut from the rest. The level must stay on the ladder.
#include <cstdint>
#include <cstdlib>

#include "events/RateDecision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    HLX::RateDecision decision(static_cast<int8_t>(data[0]) * 20);
    data += 1;
    size -= 1;
    // Datagrams of 1 to 16 bytes, the first byte of each giving its length.
    while (size > 0) {
        size_t length = 1 + data[0] % 16;
        if (length > size) length = size;
        if (const auto txPending = HLX::ParseRateReport(data, length)) decision.AddReport(*txPending);
        if (decision.Level() < 0 || decision.Level() >= HLX::RateDecision::kLevels) std::abort();
        data += length;
        size -= length;
    }
    return 0;
}
