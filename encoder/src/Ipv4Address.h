#pragma once
// Destination addresses of the senders: dotted IPv4 text only.
#include <cstdint>
#include <optional>

namespace framecast {

// The address in network byte order, or nothing when the text is null, not a
// dotted IPv4 address, or 0.0.0.0 (which on this system would reach the PC itself).
std::optional<uint32_t> ParseDestinationIpv4(const char* text);

}  // namespace framecast
