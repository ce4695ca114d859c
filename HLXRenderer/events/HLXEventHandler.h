#pragma once
// The host's events to the headset: one connected UDP socket, each event one datagram of exactly
// the bytes the host gave (nothing added, framed or checked: the host and the headset agree on
// their meaning).
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace HLX {

class HLXEventHandler {
public:
    HLXEventHandler() = default;
    virtual ~HLXEventHandler();
    HLXEventHandler(const HLXEventHandler&) = delete;
    HLXEventHandler& operator=(const HLXEventHandler&) = delete;

    bool Connect(const char* ip, uint32_t port);
    // Sends one event; false (and a log line) when it could not go out.
    bool Send(const uint8_t* data, size_t length);
    bool IsConnected() const { return socket_ >= 0; }

private:
    int socket_ = -1;  // none until Connect succeeded
    sockaddr_in destination_{};
};

// The body of the SendEvent export: the handler that the stream set-up made, or none yet.
bool SendEvent(HLXEventHandler* handler, const uint8_t* data, size_t length);

}  // namespace HLX
