#pragma once
// A network of the process's own, so the demo can use the product's ports on
// loopback without meeting anything else on this machine.
#include <cstdint>
#include <string>

namespace demo {

// Moves the calling process into a new network namespace with loopback up.
// Only before any thread is started (threads keep the namespace they began in).
// False with why set when that is not possible (not root, no namespaces).
bool EnterPrivateNetwork(std::string* why);

// A port that was free on 127.0.0.1 for this socket type a moment ago.
uint16_t FreeLoopbackPort(bool tcp);

}  // namespace demo
