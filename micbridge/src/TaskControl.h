#pragma once
// The microphone session: the task thread that waits for its quit message, the player thread
// (AudioPlayer) and the receive thread that takes the headset's microphone datagrams on a UDP
// port and passes their audio, two datagrams to a block, to the virtual audio device.
//
// Teardown joins every thread it started before the session's memory goes, so a library that
// is unloaded after MicAudioEnd has nothing left running.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "MicRtpPacket.h"
#include "plat/event.h"

#define MICBRIDGE_API __attribute__((visibility("default")))

class MICBRIDGE_API TaskControl {
public:
    TaskControl();
    ~TaskControl();
    // Threads and the socket belong to one session object only.
    TaskControl(const TaskControl&) = delete;
    TaskControl& operator=(const TaskControl&) = delete;

    // 1 when the session started completely, or without its player while no sound server answers
    // (it comes when the server does); a partly started session is ended by TaskEnd.
    int TaskControlInit(void* window, int port);
    // Stops the receive and task threads and the player; safe to call more than once. Returns 0.
    int TaskEnd();

    static unsigned TaskLoodThread(void* session);
    static unsigned RecvLoodThread(TaskControl* session);

    int InitSocket(int port);
    int CloseRtpReceiver();
    bool ParseRtpPacket(const uint8_t* datagram, int length, uint8_t* payloadOut, int* payloadLength);

    struct Slot {
        uint8_t* buffer = nullptr;
        int length = 0;
    };
    static constexpr int kSlotCount = 8;
    // Datagrams dropped at the start of a session and after every one that came while MicWork was 0.
    static constexpr int kGateDatagrams = 30;

    int sampleRate = 48000;
    int channels = 2;
    Slot slots[kSlotCount];
    int slotIndex = 0;
    int socket = -1;
    uint32_t taskThreadId = 0;
    std::atomic<bool> running{false};
    uint8_t datagramCopy[micbridge::kMaxDatagramBytes] = {};
    plat::Event closeEvent{plat::Event::Reset::Manual};

    // The task thread's message queue. Kept here rather than per thread: a per-thread queue would
    // pin the library in memory while the thread runs, so an unload could not end the session.
    class TaskQueue {
    public:
        void post(uint32_t message);
        // Waits for the first message within [min, max] and takes it; others stay queued.
        uint32_t get(uint32_t min, uint32_t max);

    private:
        std::mutex mutex_;
        std::condition_variable posted_;
        std::deque<uint32_t> messages_;
    };

private:
    bool startTaskThread();
    void endTaskThread();
    void receiveLoop();

    TaskQueue taskQueue_;
    std::thread taskThread_;
    std::thread recvThread_;
    // Set when the session ends; cuts short the receive thread's wait for the device.
    plat::Event stopEvent_{plat::Event::Reset::Manual};
    plat::Event queueReady_{plat::Event::Reset::Manual};
};

namespace micbridge {
// recv.pcm keeps the last three minutes of accepted audio (192,000 bytes a second).
inline constexpr uint64_t kReceivedPcmLimitBytes = 3ull * 60 * 192000;
}  // namespace micbridge

// Closes recv.pcm (kept open between sessions; the library is being unloaded).
void closeReceivedPcmFile();
// Tests set a smaller limit for recv.pcm; 0 restores the real one.
void setReceivedPcmLimitForTesting(uint64_t bytes);
