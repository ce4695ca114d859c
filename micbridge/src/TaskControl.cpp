#include "TaskControl.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "AudioPlayer.h"
#include "BridgeRuntime.h"
#include "VirtualMicrophone.h"

namespace {

constexpr uint32_t kUserMessage = 0x0400;
constexpr uint32_t kMsgIgnored = kUserMessage + 14;  // 1038
constexpr uint32_t kMsgQuit = kUserMessage + 15;     // 1039
constexpr uint32_t kQuitWaitMs = 1000;
constexpr int kReceiveBufferBytes = 0xA00000;

// recv.pcm: the raw payloads of every accepted datagram, one after another. It holds the user's
// microphone audio, so only the owner may read it.
std::mutex gRecordMutex;
FILE* gReceivedPcm = nullptr;

FILE* openReceivedPcm() {
    const std::string path = micbridge::programFolder() + "/recv.pcm";
    std::lock_guard lock(gRecordMutex);
    if (gReceivedPcm) std::fclose(gReceivedPcm);
    gReceivedPcm = nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    ::fchmod(fd, 0600);  // an older file may have been readable by others
    gReceivedPcm = ::fdopen(fd, "wb+");
    if (!gReceivedPcm) ::close(fd);
    return gReceivedPcm;
}

}  // namespace

void closeReceivedPcmFile() {
    std::lock_guard lock(gRecordMutex);
    if (gReceivedPcm) std::fclose(gReceivedPcm);
    gReceivedPcm = nullptr;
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
    if (!player->CreatPlayer(window, rate, 2, 16)) {
        micbridge::logError("CreatPlayer failed");
        player->StopPlay();
        return 0;
    }
    micbridge::logInfo("CreatPlayer ok");
    if (!startTaskThread()) {
        player->StopPlay();
        return 0;
    }
    if (!player->StartPlayThread()) {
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
    const int reuse = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (port < 0 || port > 65535 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        micbridge::logError("UDP bind ERROR\n");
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
    micbridge::PrepareVirtualMicrophone(&session->stopEvent_);
    session->receiveLoop();
    session->closeEvent.set();
    micbridge::logError("RecvLoodThread exit");
    return 0;
}

void TaskControl::receiveLoop() {
    FILE* received = openReceivedPcm();
    micbridge::AudioPlayer* player = micbridge::AudioPlayer::instance();
    uint8_t datagram[micbridge::kMaxDatagramBytes];
    int counter = 0;
    while (running) {
        std::memset(datagram, 0, sizeof datagram);
        // MSG_TRUNC gives a longer datagram's real length, so it is dropped rather than cut.
        const ssize_t length = ::recvfrom(socket, datagram, sizeof datagram, MSG_TRUNC, nullptr, nullptr);
        if (!running) break;
        if (counter < kGateDatagrams) ++counter;  // stops at the gate's size, so it never overflows
        const int micWork = micbridge::settings().readMicWork();
        if (counter < kGateDatagrams || micWork == 0) {
            micbridge::logInfo("Receive data\n");
            if (micWork == 0) counter = 0;
            continue;
        }
        if (length != micbridge::kMicDatagramBytes) continue;
        Slot& slot = slots[slotIndex];
        if (!slot.buffer) {
            micbridge::logInfo("buf null\n");
            continue;
        }
        if (!ParseRtpPacket(datagram, static_cast<int>(length), slot.buffer, &slot.length)) {
            micbridge::logInfo("rtp error data\n");
            continue;
        }
        if (received) std::fwrite(slot.buffer, 1, slot.length, received);
        player->PushMicData(slot.buffer, slot.length);
        slotIndex = (slotIndex + 1) % kSlotCount;
    }
    if (received) {
        std::lock_guard lock(gRecordMutex);
        std::fflush(received);
    }
}
