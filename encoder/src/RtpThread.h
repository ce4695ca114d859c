#pragma once
// One eye's send thread: takes each encoded frame the back-end's output side
// posts, tags it with the pose it was rendered for and sends it over RTP or
// TCP; after the host's SetIp it retargets the eye's senders once.
#include <atomic>
#include <cstdint>
#include <thread>

#include "VideoEncoder.h"
#include "plat/event.h"
#include "plat/thread_messages.h"

namespace framecast {

class RtpThread {
public:
    explicit RtpThread(VideoEncoder& backend) : backend_(backend) {}
    ~RtpThread() { Join(); }
    RtpThread(const RtpThread&) = delete;
    RtpThread& operator=(const RtpThread&) = delete;

    // Starts the thread and waits until it signals startEvent with its queue
    // ready. Returns whether it got time-critical priority.
    bool Start(plat::Event& startEvent);
    // Waits for the end; the back-end's Shutdown makes it end.
    void Join();
    plat::ThreadId id() const { return id_.load(std::memory_order_acquire); }

    // The once-per-eye retarget is process-wide: these clear it for tests.
    static void ResetRetargetForTest();

private:
    void Main(plat::Event& startEvent);
    void Retarget(uint32_t eye);
    void WaitForSharedChannel();
    void Send(OutputSlot& slot, uint32_t eye);
    // Which stream the headset gets the next frame on: the RTP destination's or
    // the TCP connection's number. A change means the headset has none of the
    // pictures a P-frame refers to.
    uint64_t CurrentLink(uint32_t eye) const;
    // False while a new link waits for its first key frame; asks the encoder
    // for one the first time a P-frame has to wait.
    bool FrameMayGo(uint64_t link, bool key);
    void LogTiming(uint32_t eye, uint64_t poseTimeUs, int64_t sendNs, uint32_t bytes);

    VideoEncoder& backend_;
    std::thread thread_;
    std::atomic<plat::ThreadId> id_{0};
    bool timeCritical_ = false;
    uint64_t link_ = 0;  // the link the last frame went on
    bool awaitingKey_ = false;
    bool idrAsked_ = false;
    // Running mean of the right eye's pose-to-send times for its timing lines.
    double costSum_ = 0;
    uint64_t costCount_ = 0;
};

}  // namespace framecast
