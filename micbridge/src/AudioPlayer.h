#pragma once
// The bridge's player: holds the virtual device's render side open with a looping buffer of four
// blocks, muted or not by MicWork, and runs a thread that would copy blocks from an eight-block
// ring into the buffer as playback advances (nothing fills the ring, so in practice the thread
// starts playback, applies the mute state and waits). It also assembles the received microphone
// payloads into blocks for the virtual device.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "plat/audio/audio_system.h"

namespace micbridge {

inline constexpr int kBlockBytes = 1920;
inline constexpr int kBufferBlocks = 4;
inline constexpr int kRingBlocks = 8;
inline constexpr int32_t kSilentVolume = -10000;

class AudioPlayer {
public:
    static AudioPlayer* instance();
    // Releases and frees the one player (the library is being unloaded).
    static void destroyInstance();
    ~AudioPlayer() = default;

    // Opens the render device ("Norvane Virtual Audio", else the default one) and its buffer.
    int CreatPlayer(void* window, int rate, int channels, int bits);
    // 0 when the thread cannot be started (no buffer, or already running).
    int StartPlayThread();
    // Ends the player thread (joined), frees the ring and empties the block assembler; the device
    // stays open. Returns 0.
    int StopPlay();

    // The receive thread's care of the player while the virtual microphone is open, at most once
    // a second: a player without a playing stream (the sound server was not there when the session
    // began, or it restarted since) is opened again on the virtual render device, in the format
    // the session asked for, and its thread started again. Nothing while that device is absent.
    void KeepPlaying();

    // Appends one payload to the block and writes a full block to the virtual device.
    void PushMicData(const uint8_t* payload, int length);

    // Closes the device and the buffer (the library is being unloaded).
    void release();

    // Ring block k is ready to play when its length is kBlockBytes.
    struct RingBlock {
        uint8_t* block = nullptr;
        std::atomic<int> length{0};
    };

    int rate() const { return rate_; }
    int fillCount() const { return fill_.load(std::memory_order_relaxed); }

private:
    AudioPlayer() = default;
    void PlayLoodThread();
    // Ends the player thread (joined); the ring and the block assembler stay as they are.
    void endPlayThread();
    // Waits until ring block `index` is ready; false when playing ended first.
    bool waitForRingBlock(int index, bool reportEachPoll);
    void applyMute(int micWork, int& muteState);

    std::mutex deviceMutex_;  // device and buffer against release()
    std::unique_ptr<plat::audio::PlaybackOutput> device_;
    std::unique_ptr<plat::audio::LoopingBuffer> buffer_;
    RingBlock ring_[kRingBlocks];
    std::atomic<bool> playing_{false};
    std::thread thread_;
    int rate_ = 48000, channels_ = 2, bits_ = 16;
    plat::audio::PcmFormat asked_;  // the format of the last CreatPlayer, opened or not

    // The block assembler; only the receive thread changes it (the count may be watched).
    uint8_t block_[kBlockBytes] = {};
    std::atomic<int> fill_{0};
};

}  // namespace micbridge
