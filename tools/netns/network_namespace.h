#pragma once
// A network of a process's own, with loopback up and nothing else.
#include <string>

namespace netns {

// Moves the calling thread (and every process and thread it starts later) into a network
// namespace whose only interface is loopback, brought up. The first call makes it; later calls
// in the same process rejoin it, so threads an earlier test left running (a thread pool's, say)
// share one network with the next test. As root this is a plain network namespace; otherwise a
// user namespace grants the rights inside, which the kernel allows only in a single-threaded
// process. False with the reason in why when it cannot be done.
bool EnterPrivateNetwork(std::string* why);

}  // namespace netns
