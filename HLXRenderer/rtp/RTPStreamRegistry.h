#pragma once
// The process's list of RTP streams and its one keep-alive timer.
//
// The headset's network path (Wi-Fi power saving, NAT and firewall state) closes when nothing
// flows, so whenever no stream of the process has sent for the keep-alive interval, an empty
// datagram goes out on the stream that was created first.
#include <cstdint>

namespace HLX {

class HLXRTPStream;

namespace RTPStreamRegistry {

// Appends the stream (also an invalid one); creates the keep-alive timer when the interval (in
// microseconds) is not 0 and there is none yet.
void Register(HLXRTPStream* stream, uint32_t keepAliveInterval);
// Removes the stream; the last one out stops the timer and releases the registry.
void Unregister(HLXRTPStream* stream);
// Tells the timer that a packet went out. Lock-free: it is on every packet's path.
void Kick();
// The timer's callback: an empty send on the first registered stream.
void SendDummyPacket();

}  // namespace RTPStreamRegistry
}  // namespace HLX
