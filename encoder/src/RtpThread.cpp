/*
 * Takes one eye's frame-ready messages off the thread's queue and hands the encoded frames to that
 * eye's RTP or TCP sender. Main turns a message into an output slot and, once the host has given
 * an address, lets Retarget point the senders there before Send runs. Send pairs the frame with
 * its pose, asks FrameMayGo whether the current link can use it, and ends by storing size zero in
 * the slot. The retarget flags are shared by both eyes' threads: the right one waits on the left
 * one's flag when it has no connection of its own.
 */
#include "RtpThread.h"

#include <cstdio>
#include <string>

#include "DebugFlags.h"
#include "Destination.h"
#include "FrameUnits.h"
#include "FramecastLog.h"
#include "PoseCache.h"
#include "PoseHeader.h"
#include "RtpSender.h"
#include "StreamCodec.h"
#include "TcpSender.h"
#include "plat/clock.h"
#include "plat/thread.h"

namespace framecast {
namespace {

// Set once each eye has taken the host's address; never cleared while the library lives.
std::atomic<bool> g_leftRetargeted{false};
std::atomic<bool> g_rightRetargeted{false};

// The right eye waits for the left eye's shared connection; it says so about once a second.
constexpr uint32_t kWaitLogEveryMs = 1000;

}  // namespace

void RtpThread::ResetRetargetForTest() {
    g_leftRetargeted = false;
    g_rightRetargeted = false;
}

// Main writes timeCritical_ before it sets the event, so the plain bool is read here only after
// the wait. While the thread is joinable, a further call returns the earlier result and does not
// touch its event.
bool RtpThread::Start(plat::Event& startEvent) {
    if (thread_.joinable()) return timeCritical_;
    thread_ = std::thread([this, &startEvent] { Main(startEvent); });
    startEvent.wait();
    return timeCritical_;
}

void RtpThread::Join() {
    if (thread_.joinable()) thread_.join();
}

void RtpThread::Main(plat::Event& startEvent) {
    plat::set_current_thread_name(backend_.eye_index() == 0 ? "RtpThreadLeft" : "RtpThreadRight");
    // The queue exists before the session hears of the thread, so no frame-ready
    // message can be posted into the void.
    plat::ensure_message_queue();
    id_.store(plat::current_thread_id(), std::memory_order_release);
    timeCritical_ = plat::set_current_thread_time_critical();
    startEvent.set();

    plat::ThreadMessage message;
    while (backend_.running()) {
        if (!plat::get_message(message, kFrameReadyMessage, kStopMessage)) break;
        // Any other message goes back to the loop condition, which ends the thread once the
        // back-end has stopped running.
        if (message.message != kFrameReadyMessage) continue;
        OutputSlot* slot = backend_.SlotOfSequenceAddress(message.wparam);
        if (slot == nullptr) continue;
        const uint32_t eye = backend_.eye_index();
        // Done before the send, so the frame in hand already goes to the new address.
        if (Destination::Process().retarget_requested()) Retarget(eye);
        Send(*slot, eye);
    }
    plat::destroy_message_queue();
}

// Called for each frame once a retarget has been requested; the eye's flag turns the later calls
// into early returns.
void RtpThread::Retarget(uint32_t eye) {
    const EncoderSettings& s = backend_.settings();
    char address[Destination::kTextSize];
    Destination::Process().CopyText(address);
    if (eye == 0) {
        if (g_leftRetargeted.load()) return;
        RtpSender::Instance(0).SetDestinationAddress(address);
        if (s.tcp == 1) {
            TcpSender& sender = TcpSender::Instance(0);
            sender.SetShortStartCodes(s.rtpSlices == 1);
            LogText(6, sender.Connect(address, s.portl) ? "tcp left ok" : "tcp left error");
        }
        // Set after the connect attempt whether or not it worked, since the right eye may be
        // waiting for it. A failed connection is left to the TCP sender's own reconnect thread.
        g_leftRetargeted = true;
        return;
    }
    if (g_rightRetargeted.load()) return;
    RtpSender::Instance(eye).SetDestinationAddress(address);
    g_rightRetargeted = true;
    if (s.tcp != 1) return;
    if (s.tcpchannel == 2) {
        TcpSender& sender = TcpSender::Instance(eye);
        sender.SetShortStartCodes(s.rtpSlices == 1);
        LogText(6, sender.Connect(address, s.portr) ? "tcp right ok" : "tcp right error");
    } else {
        WaitForSharedChannel();
    }
}

// The shared connection belongs to the left eye. The wait also ends when the
// session stops, so a left eye that never sends cannot hold up Uninitialize.
void RtpThread::WaitForSharedChannel() {
    uint32_t waited = 0;
    while (!g_leftRetargeted.load() && backend_.running()) {
        if (waited++ % kWaitLogEveryMs == 0) LogText(6, "leftgDstFlag loop");
        plat::sleep_ms(1);
    }
    LogText(6, "leftgDstFlag loopout");
}

// On a shared connection both eyes read the left sender's number, so one reconnect there makes
// each eye hold its P-frames until its own next key frame.
uint64_t RtpThread::CurrentLink(uint32_t eye) const {
    const EncoderSettings& s = backend_.settings();
    if (s.tcp == 0) return RtpSender::Instance(eye).destination_generation();
    return TcpSender::Instance(s.tcpchannel == 1 ? 0 : eye).connection();
}

// If the link goes from 1 to 2 and a P-frame comes next, link_ becomes 2, a key frame is requested
// and the P-frame is held back. Further P-frames are held back without another request, until a
// key frame clears awaitingKey_ and goes out.
bool RtpThread::FrameMayGo(uint64_t link, bool key) {
    if (link != link_) {
        link_ = link;
        awaitingKey_ = true;
        idrAsked_ = false;
    }
    if (!awaitingKey_ || key) {
        awaitingKey_ = false;
        return true;
    }
    if (!idrAsked_) {
        backend_.RequestIdr();
        idrAsked_ = true;
        LogText(2, "new stream to the headset: P-frames wait for a key frame");
    }
    return false;
}

void RtpThread::Send(OutputSlot& slot, uint32_t eye) {
    const EncoderSettings& s = backend_.settings();
    // A frame queued before the host cached any pose has none: it goes with an
    // empty record and no latency, not the time since the clock began.
    const bool posed = slot.sequence != kNoPoseSequence;
    const PoseRecord pose = posed ? PoseCache::Process().Entry(slot.sequence) : PoseRecord{};
    const uint32_t size = slot.size.load(std::memory_order_acquire);
    const bool isH264 = ChosenCodec().isH264();
    // Read once, before the key frame check, and passed on to the TCP sender. If the connection is
    // replaced after the check, the sender sees a different number and drops the units instead of
    // opening the new stream with a P-frame.
    const uint64_t link = CurrentLink(eye);
    if (size != 0 && FrameMayGo(link, IsKeyFrame(slot.data, size, isH264))) {
        const int64_t start = plat::now_ns();
        PoseHeader header = MakePoseHeader(pose, start);
        if (!posed) header.latencyMs = 0;
        if (s.tcp != 0 && s.tcpchannel == 1)
            TcpSender::Instance(0).SendFrame(slot.data, size, isH264, header, eye == 0 ? 0 : 1, link);
        else if (s.tcp != 0)
            TcpSender::Instance(eye).SendFrame(slot.data, size, isH264, header, TcpSender::kPerEyeFlag, link);
        else
            RtpSender::Instance(eye).SendFrame(slot.data, size, isH264, header);
        if (Debug().gLog.load() && posed) LogTiming(eye, pose.poseTime, plat::now_ns() - start, size);
    }
    // Reached for held-back frames too, so a slot does not keep the size of a frame already dealt
    // with. The release order keeps the reads of slot.data ahead of this store.
    slot.size.store(0, std::memory_order_release);
}

// The cost is in microseconds and means something only if poseTimeUs comes from the clock behind
// plat::now_us. The send time is printed in milliseconds: 2,500,000 ns shows as 2.500000.
void RtpThread::LogTiming(uint32_t eye, uint64_t poseTimeUs, int64_t sendNs, uint32_t bytes) {
    const int64_t costUs = plat::now_us() - static_cast<int64_t>(poseTimeUs);
    char line[128];
    if (eye == 0) {
        LogText(6, "lefttcost:" + std::to_string(costUs));
    } else {
        costSum_ += static_cast<double>(costUs);
        ++costCount_;
        LogText(6, "rightcost:" + std::to_string(costUs));
        std::snprintf(line, sizeof line, "averagerightcost:%f", costSum_ / static_cast<double>(costCount_));
        LogText(6, line);
    }
    std::snprintf(line, sizeof line, "index %d sendtime=%f= buffer len= %u", eye == 0 ? 0 : 1,
                  static_cast<double>(sendNs) / 1e6, bytes);
    LogText(6, line);
}

}  // namespace framecast
