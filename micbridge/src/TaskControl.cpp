#include "TaskControl.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "AudioPlayer.h"
#include "BridgeRuntime.h"
#include "RepeatedLine.h"
#include "VirtualMicrophone.h"
#include "plat/audio/audio_system.h"
#include "plat/thread.h"

namespace {

constexpr uint32_t kUserMessage = 0x0400;
constexpr uint32_t kMsgIgnored = kUserMessage + 14;  // 1038
constexpr uint32_t kMsgQuit = kUserMessage + 15;     // 1039
constexpr uint32_t kQuitWaitMs = 1000;
constexpr int kReceiveBufferBytes = 0xA00000;

// How long the receive thread waits for a datagram before it looks after the device.
constexpr int kReceiveWaitMs = 250;

// recv.pcm: the raw payloads of the accepted datagrams, one after another. It holds the user's
// microphone audio, so only the owner may read it. It keeps the last minutes only: when it is
// full, writing goes on from its start again, over the oldest audio, so it never grows past
// its limit (a day of talking, or a flooding sender, would otherwise fill the disk).
std::mutex gRecordMutex;
int gReceivedPcm = -1;
uint64_t gReceivedPcmOffset = 0;
uint64_t gReceivedPcmLimit = micbridge::kReceivedPcmLimitBytes;

int openReceivedPcm() {
    const std::string path = micbridge::programFolder() + "/recv.pcm";
    std::lock_guard lock(gRecordMutex);
    if (gReceivedPcm >= 0) ::close(gReceivedPcm);
    gReceivedPcmOffset = 0;
    gReceivedPcm = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (gReceivedPcm >= 0) ::fchmod(gReceivedPcm, 0600);  // an older file may have been readable by others
    return gReceivedPcm;
}

// On the receive thread only, which alone writes while a session runs.
void appendReceivedPcm(int fd, const uint8_t* payload, int length) {
    if (fd < 0 || length <= 0) return;
    if (gReceivedPcmOffset + static_cast<uint64_t>(length) > gReceivedPcmLimit) gReceivedPcmOffset = 0;
    if (::pwrite(fd, payload, static_cast<size_t>(length), static_cast<off_t>(gReceivedPcmOffset)) == length)
        gReceivedPcmOffset += static_cast<uint64_t>(length);
}

}  // namespace

void closeReceivedPcmFile() {
    std::lock_guard lock(gRecordMutex);
    if (gReceivedPcm >= 0) ::close(gReceivedPcm);
    gReceivedPcm = -1;
}

void setReceivedPcmLimitForTesting(uint64_t bytes) {
    std::lock_guard lock(gRecordMutex);
    gReceivedPcmLimit = bytes == 0 ? micbridge::kReceivedPcmLimitBytes : bytes;
}

TaskControl::TaskControl() = default;

TaskControl::~TaskControl() {
    // A session is ended before it is freed; this only keeps a thread from outliving it.
    if (taskThread_.joinable() || recvThread_.joinable()) TaskEnd();
}

int TaskControl::TaskControlInit(void* window, int port) {
    micbridge::ensureLog();
    micbridge::AudioPlayer* player = micbridge::AudioPlayer::instance();
    int rate = 48000;
    if (micbridge::settings().readNoAAC() == 1) {
        rate = 32000;
        micbridge::logInfo("NoAAC samplerate=32000");
    } else {
        micbridge::logInfo("AAC samplerate=48000");
    }
    const bool playerOpen = player->CreatPlayer(window, rate, 2, 16) == 1;
    if (!playerOpen) {
        micbridge::logError("CreatPlayer failed");
        player->StopPlay();
        // The desk program may start before the user's sound server and begins only once: without
        // a server the session starts all the same, and the receive thread's care opens the
        // virtual microphone and the player once the server (and the device) is there.
        if (micbridge::audioSystem().serverAnswers()) return 0;
        micbridge::logError("the sound server is not there yet: the microphone connects to it when it appears");
    } else {
        micbridge::logInfo("CreatPlayer ok");
    }
    if (!startTaskThread()) {
        player->StopPlay();
        return 0;
    }
    if (playerOpen && !player->StartPlayThread()) {
        player->StopPlay();
        CloseRtpReceiver();  // the task thread must not outlive a failed start
        return 0;
    }
    if (!InitSocket(port)) {
        micbridge::logError("InitSocket failed");
        player->StopPlay();
        CloseRtpReceiver();
        return 0;
    }
    micbridge::logInfo("InitSocket ok");
    running = true;
    try {
        recvThread_ = std::thread([this] { RecvLoodThread(this); });
    } catch (...) {
        running = false;
        TaskEnd();
        return 0;
    }
    return 1;
}

int TaskControl::TaskEnd() {
    CloseRtpReceiver();
    micbridge::AudioPlayer::instance()->StopPlay();
    return 0;
}

bool TaskControl::startTaskThread() {
    if (taskThread_.joinable()) return true;
    queueReady_.reset();
    try {
        taskThread_ = std::thread([this] { TaskLoodThread(this); });
    } catch (...) {
        return false;
    }
    // Waiting for the thread to be under way: the session is then complete when the start returns.
    queueReady_.wait();
    return true;
}

unsigned TaskControl::TaskLoodThread(void* session) {
    auto* self = static_cast<TaskControl*>(session);
    // The kernel's id, read directly: the platform's thread-message code keeps per-thread state
    // that would pin the library in memory while this thread runs.
    self->taskThreadId = static_cast<uint32_t>(::syscall(SYS_gettid));
    micbridge::settings().readChangeSpeaker();
    self->queueReady_.set();
    while (self->taskQueue_.get(kMsgIgnored, kMsgQuit) != kMsgQuit) {
    }
    self->closeEvent.set();
    micbridge::logError("TaskLoodThread exit\n");
    return 0;
}

void TaskControl::endTaskThread() {
    if (!taskThread_.joinable()) return;
    closeEvent.reset();
    for (;;) {
        taskQueue_.post(kMsgQuit);
        if (closeEvent.wait(kQuitWaitMs)) break;
        std::printf("timeout\n");
        std::fflush(stdout);
    }
    taskThread_.join();
}

void TaskControl::TaskQueue::post(uint32_t message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    posted_.notify_all();
}

uint32_t TaskControl::TaskQueue::get(uint32_t min, uint32_t max) {
    std::unique_lock lock(mutex_);
    for (;;) {
        for (auto it = messages_.begin(); it != messages_.end(); ++it) {
            if (*it >= min && *it <= max) {
                const uint32_t message = *it;
                messages_.erase(it);
                return message;
            }
        }
        posted_.wait(lock);
    }
}

int TaskControl::InitSocket(int port) {
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket < 0) {
        micbridge::logError("UDP socket creation ERROR\n");
        return 0;
    }
    // No address reuse: on Linux it would let another local user bind the same port and take the
    // microphone's datagrams.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The wait for a datagram ends now and then, so the receive thread can look after the device
    // while no audio comes.
    const timeval wait{0, kReceiveWaitMs * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool portValid = port >= 0 && port <= 65535;
    if (!portValid || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string why = portValid ? std::strerror(errno) : "not a port number";
        micbridge::logError("UDP bind ERROR\n");
        micbridge::logError("the microphone's port " + std::to_string(port) + " cannot be bound: " + why +
                            " (another program, or another user, holds it)");
        ::close(socket);
        socket = -1;
        return 0;
    }
    for (auto& slot : slots) {
        if (!slot.buffer) slot.buffer = new uint8_t[micbridge::kMaxDatagramBytes];
        std::memset(slot.buffer, 0, 4);
        slot.length = 0;
    }
    return 1;
}

int TaskControl::CloseRtpReceiver() {
    closeEvent.reset();
    running = false;
    stopEvent_.set();
    // close() does not wake a thread blocked in recvfrom on Linux; shutting the socket down does.
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    if (recvThread_.joinable()) recvThread_.join();
    if (socket >= 0) ::close(socket);
    socket = -1;
    for (auto& slot : slots) {
        delete[] slot.buffer;
        slot.buffer = nullptr;
        slot.length = 0;
    }
    endTaskThread();
    micbridge::logError("CloseRtpReceiver ok\n");
    return 0;
}

bool TaskControl::ParseRtpPacket(const uint8_t* datagram, int length, uint8_t* payloadOut, int* payloadLength) {
    if (payloadLength) *payloadLength = 0;
    if (!datagram || length < 0 || length > micbridge::kMaxDatagramBytes) return false;
    std::memcpy(datagramCopy, datagram, length);
    return micbridge::parseMicRtp(datagramCopy, length, payloadOut, payloadLength);
}

unsigned TaskControl::RecvLoodThread(TaskControl* session) {
    plat::set_current_thread_name("MicReceive");
    micbridge::PrepareVirtualMicrophone(&session->stopEvent_);
    session->receiveLoop();
    session->closeEvent.set();
    micbridge::logError("RecvLoodThread exit");
    return 0;
}

void TaskControl::receiveLoop() {
    const int received = openReceivedPcm();
    micbridge::AudioPlayer* player = micbridge::AudioPlayer::instance();
    uint8_t datagram[micbridge::kMaxDatagramBytes];
    int counter = 0;
    // Lines a sender can cause once per datagram are written the first and every 1000th time.
    micbridge::RepeatedLine closedGateLines, rtpErrorLines;
    while (running) {
        std::memset(datagram, 0, sizeof datagram);
        // MSG_TRUNC gives a longer datagram's real length, so it is dropped rather than cut.
        const ssize_t length = ::recvfrom(socket, datagram, sizeof datagram, MSG_TRUNC, nullptr, nullptr);
        const int receiveError = errno;
        if (!running) break;
        if (micbridge::KeepVirtualMicrophone()) player->KeepPlaying();
        // The wait ended without a datagram: nothing came, so the gate does not count it.
        if (length < 0 && (receiveError == EAGAIN || receiveError == EWOULDBLOCK)) continue;
        if (counter < kGateDatagrams) ++counter;  // stops at the gate's size, so it never overflows
        const int micWork = micbridge::settings().readMicWork();
        if (micWork == 0) {
            // The gate is held closed for as long as MicWork is 0: a line for each datagram would
            // grow the log without end.
            if (closedGateLines.due()) micbridge::logInfo(closedGateLines.text("Receive data\n"));
            counter = 0;
            continue;
        }
        closedGateLines.reset();
        if (counter < kGateDatagrams) {
            micbridge::logInfo("Receive data\n");  // at most 29 after each opening of the gate
            continue;
        }
        if (length != micbridge::kMicDatagramBytes) continue;
        Slot& slot = slots[slotIndex];
        if (!slot.buffer) {
            micbridge::logInfo("buf null\n");
            continue;
        }
        if (!ParseRtpPacket(datagram, static_cast<int>(length), slot.buffer, &slot.length)) {
            if (rtpErrorLines.due()) micbridge::logInfo(rtpErrorLines.text("rtp error data\n"));
            continue;
        }
        appendReceivedPcm(received, slot.buffer, slot.length);
        player->PushMicData(slot.buffer, slot.length);
        slotIndex = (slotIndex + 1) % kSlotCount;
    }
}
