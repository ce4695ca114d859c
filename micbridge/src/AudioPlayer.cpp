#include "AudioPlayer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BridgeRuntime.h"
#include "KeptPointer.h"
#include "VirtualMicrophone.h"
#include "plat/audio/virtual_audio_names.h"
#include "plat/thread.h"

namespace micbridge {

namespace {

enum MuteState { kUnknown, kMuted, kUnmuted };
constexpr uint32_t kPositionWaitMs = 10;
constexpr int kReportedCopies = 9;

// The last device whose description names the virtual device; empty when none does.
std::string virtualRenderDevice(const std::vector<plat::audio::PlaybackDeviceInfo>& devices) {
    std::string chosen;
    for (const auto& device : devices)
        if (device.description.find(plat::audio::kRenderName) != std::string::npos) chosen = device.id;
    return chosen;
}

uint64_t nowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace {
// Made on first use; the receive and player threads reach it until the library is unloaded,
// and unloading frees it (destroyInstance), so a library loaded again starts a new one.
std::mutex gInstanceMutex;
KeptPointer<AudioPlayer> gInstance;
}  // namespace

AudioPlayer* AudioPlayer::instance() {
    std::lock_guard lock(gInstanceMutex);
    if (!gInstance) gInstance = std::unique_ptr<AudioPlayer>(new AudioPlayer());
    return gInstance.get();
}

void AudioPlayer::destroyInstance() {
    std::lock_guard lock(gInstanceMutex);
    if (gInstance) gInstance->release();
    gInstance.reset();
}

int AudioPlayer::CreatPlayer(void* /*window*/, int rate, int channels, int bits) {
    auto& audio = audioSystem();
    std::vector<plat::audio::PlaybackDeviceInfo> devices;
    logError(audio.playbackDevices(devices) ? "Operation completed successfully.\n" : "Houston, we have a problem.\n");
    // The virtual device, else the default one.
    const std::string chosen = virtualRenderDevice(devices);

    std::lock_guard lock(deviceMutex_);
    asked_ = {rate, channels, bits};
    // A new session opens the device afresh.
    buffer_.reset();
    device_ = audio.openPlayback(chosen);
    if (!device_) {
        logError("DirectSoundCreate8 failed");
        return 0;
    }
    if (!device_->setPriorityLevel()) {
        logError("SetCooperativeLevel failed");
        return 0;
    }
    const plat::audio::PcmFormat format{rate, channels, bits};
    const uint32_t offsets[kBufferBlocks] = {0, kBlockBytes, 2 * kBlockBytes, 3 * kBlockBytes};
    buffer_ = device_->createLoopingBuffer(format, kBufferBlocks * kBlockBytes, offsets);
    if (!buffer_) {
        logError("CreateSoundBuffer failed");
        return 0;
    }
    rate_ = rate;
    channels_ = channels;
    bits_ = bits;
    if (!buffer_->setVolume(0)) return 0;
    logInfo("buffer create success");
    for (auto& slot : ring_) {
        if (!slot.block) slot.block = new uint8_t[kBlockBytes];
        slot.length = 0;
    }
    logError("CreatPlayer ok");
    return 1;
}

int AudioPlayer::StartPlayThread() {
    if (thread_.joinable()) return 0;
    {
        std::lock_guard lock(deviceMutex_);
        if (!buffer_) return 0;
    }
    // Set here, not on the thread: a StopPlay right after the start must still end it.
    playing_ = true;
    try {
        thread_ = std::thread([this] { PlayLoodThread(); });
    } catch (...) {
        playing_ = false;
        return 0;
    }
    return 1;
}

void AudioPlayer::applyMute(int micWork, int& muteState) {
    if (micWork == 0 && muteState != kMuted) {
        buffer_->setVolume(kSilentVolume);
        muteState = kMuted;
    } else if (micWork == 1 && muteState != kUnmuted) {
        buffer_->setVolume(0);
        muteState = kUnmuted;
    }
}

bool AudioPlayer::waitForRingBlock(int index, bool reportEachPoll) {
    while (playing_) {
        if (ring_[index].length.load() == kBlockBytes) return true;
        if (reportEachPoll) std::printf("not get audio\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void AudioPlayer::PlayLoodThread() {
    // The buffer lives as long as the device lock is not needed: release() joins this thread
    // before it frees them.
    plat::set_current_thread_name("MicPlayer");
    plat::audio::LoopingBuffer& buffer = *buffer_;
    buffer.play();
    int blockIndex = 0;
    uint32_t writeOffset = 0;
    int waitResult = 0;
    int copies = 0;
    bool firstPass = true;
    int muteState = kUnmuted;
    uint64_t lastLock = nowMicroseconds();
    while (playing_) {
        if (firstPass) logError("play loop");
        applyMute(settings().readMicWork(), muteState);
        if (firstPass) {
            firstPass = false;
            waitForRingBlock(3, false);
            logError("play loop");
            continue;
        }
        if (waitResult >= 0 && waitResult < kBufferBlocks) {
            if (!waitForRingBlock(blockIndex, true)) break;
            lastLock = nowMicroseconds();
            RingBlock& slot = ring_[blockIndex];
            buffer.write(writeOffset, slot.block, kBlockBytes);
            slot.length = 0;
            if (copies < kReportedCopies) {
                ++copies;
                logError("play ing");
            }
            writeOffset = (writeOffset + kBlockBytes) % (kBufferBlocks * kBlockBytes);
            blockIndex = (blockIndex + 1) % kRingBlocks;
        }
        waitResult = buffer.waitForPosition(kPositionWaitMs);
        logError("timespace=" + std::to_string(nowMicroseconds() - lastLock));
    }
    logError("PlayLoodThread exit\n");
}

void AudioPlayer::endPlayThread() {
    playing_ = false;
    if (thread_.joinable()) thread_.join();
}

int AudioPlayer::StopPlay() {
    endPlayThread();
    // The receive thread has ended (or not begun): half a block left over must not open the next
    // session's audio.
    fill_ = 0;
    for (auto& slot : ring_) {
        delete[] slot.block;
        slot.block = nullptr;
        slot.length = 0;
    }
    logError("StopPlay\n");
    return 0;
}

void AudioPlayer::KeepPlaying() {
    plat::audio::PcmFormat format;
    {
        std::lock_guard lock(deviceMutex_);
        if (buffer_ && !buffer_->lost()) return;
        format = asked_;
    }
    // Only onto the virtual render device: opened before it is back, the player would stay on
    // another device for the rest of the session.
    std::vector<plat::audio::PlaybackDeviceInfo> devices;
    audioSystem().playbackDevices(devices);
    if (virtualRenderDevice(devices).empty()) return;
    endPlayThread();
    if (!CreatPlayer(nullptr, format.rate, format.channels, format.bits) || !StartPlayThread()) return;
    logInfo("the player is open again on the virtual render device");
}

void AudioPlayer::PushMicData(const uint8_t* payload, int length) {
    // Only whole payloads that fit are taken: the block is never written past its end.
    const int fill = fill_.load(std::memory_order_relaxed);
    if (!payload || length <= 0 || length > kBlockBytes - fill) return;
    std::memcpy(block_ + fill, payload, length);
    fill_.store(fill + length, std::memory_order_relaxed);
    if (fill + length == kBlockBytes) {
        if (!tryWriteToMicrophone(block_, kBlockBytes)) NoteMicrophoneWriteFailed();
        fill_ = 0;
    }
}

void AudioPlayer::release() {
    StopPlay();
    fill_ = 0;
    std::lock_guard lock(deviceMutex_);
    buffer_.reset();
    device_.reset();
}

}  // namespace micbridge
