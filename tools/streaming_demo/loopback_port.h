#pragma once
// Free loopback ports for the demo when it cannot have a network of its own.
#include <cstdint>
#include <string>

namespace demo {

// A port that was free on 127.0.0.1 for this socket type a moment ago.
uint16_t FreeLoopbackPort(bool tcp);

}  // namespace demo
