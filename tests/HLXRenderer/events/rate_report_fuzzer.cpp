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
    while (size > 0) {
        const size_t length = data[0] % 16;
        const size_t take = length < size ? length : size;
        if (const auto txPending =
                HLX::ParseRateReport(data + 1 < data + size ? data + 1 : data, take > 0 ? take - 1 : 0))
            decision.AddReport(*txPending);
        if (decision.Level() < 0 || decision.Level() >= HLX::RateDecision::kLevels) std::abort();
        data += take > 0 ? take : 1;
        size -= take > 0 ? take : 1;
    }
    return 0;
}
