#pragma once
// Passes one eye's RTP datagrams on from the port the plug-in sends to to the port the headset's
// receiver listens on, and damages the slice data of one inter-frame packet on the way: the demo's
// way to show that a picture which does not decode fails the run.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace demo {

class CorruptingRelay {
public:
    CorruptingRelay() = default;
    ~CorruptingRelay();
    CorruptingRelay(const CorruptingRelay&) = delete;
    CorruptingRelay& operator=(const CorruptingRelay&) = delete;

    // Listens on 127.0.0.1:from and forwards to 127.0.0.1:to; the first inter-frame slice packet
    // after `skip` datagrams is damaged from its slice header on. False with error set when a socket fails.
    bool Start(uint16_t from, uint16_t to, uint64_t skip, std::string* error);
    void Stop();
    bool damaged() const { return damaged_.load(); }

private:
    void Loop(uint16_t to, uint64_t skip);

    int socket_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> damaged_{false};
};

}  // namespace demo
