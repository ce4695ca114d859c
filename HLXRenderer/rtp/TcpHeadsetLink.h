#pragma once
// The TCP side of a stream: a listening socket that waits for the headset, the one connection
// packets go on, and the headset's way back after that connection ends.
//
// The listener stays open for the stream's whole life. A headset that drops its connection
// (unplugged, or its streaming application restarted) connects again and is taken at the next
// unit boundary the owner chooses. Once the headset's address is known, a connection from any
// other address is refused; loopback is always taken, since a USB bridge on this PC forwards the
// headset's connection from there.
//
// Sends never block: a packet that does not fit the connection's send buffer is dropped whole
// (the framing stays intact), and a packet the kernel took only in part has its rest kept in a
// buffer of one packet, sent before anything else. So a headset that stops reading holds neither
// the sending thread nor memory. One sending thread at a time; no lock on that path.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "plat/repeated_line.h"

namespace HLX {

class TcpHeadsetLink {
public:
    enum class SendResult { kSent, kDropped, kNoConnection };

    // name is the owner's, for log lines; packets are at most maxPacket bytes (without the
    // two length bytes).
    TcpHeadsetLink(const char* name, size_t maxPacket);
    ~TcpHeadsetLink();
    TcpHeadsetLink(const TcpHeadsetLink&) = delete;
    TcpHeadsetLink& operator=(const TcpHeadsetLink&) = delete;

    // Takes over the socket that becomes the listener (closed with the link), then, once it is
    // bound, listens on it; false (logged) when it cannot.
    void AdoptListener(int socket) { listener_ = socket; }
    bool Listen();
    // The headset's address from now on (null or unparsable: none known, anyone is taken).
    void SetHeadsetAddress(const char* ip);
    // Blocks until the headset connects (refusing other addresses); false only on a hard error.
    bool WaitForHeadset();
    // Takes a connection waiting on the listener, without blocking. True when a new connection
    // now carries the packets; the owner starts it at a unit boundary, with a key frame.
    bool TakeNewConnection();

    // One packet behind its two length bytes (least significant first).
    SendResult Send(const uint8_t* packet, size_t size);

    bool HasConnection() const { return connection_ >= 0; }
    int Connection() const { return connection_; }

private:
    bool Acceptable(const sockaddr_in& peer) const;
    // Accepts one connection; blocking or not. -1 when none (or refused).
    int AcceptOne(bool wait);
    void Adopt(int connection);
    void CloseConnection();
    // Sends what is left of a packet taken in part; true when nothing is left.
    bool FlushRest();
    void Lost(int error);
    SendResult Dropped();

    const char* name_;
    int listener_ = -1;
    int connection_ = -1;
    in_addr headset_{};
    bool headsetKnown_ = false;
    size_t capacity_;
    std::unique_ptr<uint8_t[]> rest_;
    size_t restOffset_ = 0;
    size_t restSize_ = 0;
    plat::RepeatedLine refusedLines_;
    plat::RepeatedLine droppedLines_;
    plat::RepeatedLine noConnectionLines_;
};

}  // namespace HLX
