/*
 * Parses with inet_pton, which takes four decimal parts only, so host names and shortened forms
 * give nothing.
 */
#include "Ipv4Address.h"

#include <arpa/inet.h>

namespace framecast {

std::optional<uint32_t> ParseDestinationIpv4(const char* text) {
    if (text == nullptr) return std::nullopt;
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) return std::nullopt;
    if (address.s_addr == htonl(INADDR_ANY)) return std::nullopt;
    return address.s_addr;
}

}  // namespace framecast
