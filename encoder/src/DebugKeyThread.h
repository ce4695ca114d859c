#pragma once
// The left eye's debug-key thread: polls the keyboard every 5 ms while the
// back-end runs and turns key combinations into the process-wide debug flags.
#include <thread>

#include "VideoEncoder.h"
#include "plat/event.h"

namespace framecast {

class DebugKeyThread {
public:
    static constexpr uint32_t kPollMs = 5;
    // After a pass that asked for IDRs or a GOP change, so one key press is one request.
    static constexpr uint32_t kPauseMs = 500;

    explicit DebugKeyThread(const VideoEncoder& backend) : backend_(backend) {}
    ~DebugKeyThread() { Stop(); }
    DebugKeyThread(const DebugKeyThread&) = delete;
    DebugKeyThread& operator=(const DebugKeyThread&) = delete;

    void Start();
    // Ends the thread (also in its pause); the back-end's running flag must be clear.
    void Stop();

    // One polling pass; true when the pause should follow.
    static bool PollOnce();

private:
    const VideoEncoder& backend_;
    plat::Event wake_{plat::Event::Reset::Manual};
    std::thread thread_;
};

}  // namespace framecast
