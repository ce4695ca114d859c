#pragma once
// The simulator's UDP receive sockets: bound to one address and port, with a receive buffer large
// enough for a burst (a PC that starts streaming may send many packets, or a noisy alpha plane of
// about 2 MB, before the receiving thread runs).
#include <cstdint>
#include <string>

namespace headset {

// The socket, or -1 with *error set (when error is not null) if it cannot be made or bound.
int OpenUdpReceiveSocket(const std::string& address, uint16_t port, std::string* error);

}  // namespace headset
