#pragma once
// The hardware encoder back-end a session drives, and the state the session,
// the back-end's output side and the eye's send thread share: eight output
// slots the output side fills and the send thread frees again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "EncoderSettings.h"
#include "Framecast/EncoderInitParams.h"
#include "Framecast/FrameConfig.h"
#include "Framecast/PlatformTypes.h"
#include "plat/gpu/texture.h"
#include "plat/thread_messages.h"

namespace framecast {

// What a session hands the back-end per frame: its own copy of the encoder's
// part of the host's record, and the host's record itself.
struct QueuedFrameConfig {
    uint8_t encoderPart[kFrameConfigEncoderPart];
    FrameConfig* source;

    uint32_t flags() const;
};
static_assert(sizeof(QueuedFrameConfig) == 72);

// Messages of the send thread.
inline constexpr uint32_t kFrameReadyMessage = 1130;
inline constexpr uint32_t kStopMessage = 1133;

// The tag of a frame queued before the host cached any pose (the counter minus one).
inline constexpr uint64_t kNoPoseSequence = ~uint64_t{0};

// One encoded frame waiting for the send thread. A slot is free while its
// byte count is 0; the output side fills it, the send thread sets it back to 0.
struct OutputSlot {
    uint8_t* data = nullptr;
    std::atomic<uint32_t> size{0};
    uint64_t sequence = 0;  // the frame's pose sequence number
};

class VideoEncoder {
public:
    static constexpr uint32_t kSlotCount = 8;
    static constexpr uint32_t kSlotBytes = 6291456;

    VideoEncoder() = default;
    virtual ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Opens the encoder; the initialised flag tells whether it worked.
    virtual void Initialize(const EncoderInitParams& params) = 0;
    virtual void Transmit(ID3D11Texture2D* texture, const QueuedFrameConfig& frame) = 0;
    virtual void Flush() = 0;
    // Stops the encoder and its output thread and tells the send thread to
    // stop. The slots stay allocated until the back-end is destroyed, so a send
    // thread still reading one is safe.
    virtual void Shutdown() = 0;
    virtual bool IsNvenc() const = 0;

    // Set-up the session does before Initialize: eye, settings, running flag,
    // counters and the eight slots. False when the slots cannot be allocated.
    bool Prepare(uint32_t eye, const EncoderSettings& settings);

    uint32_t eye_index() const { return eye_; }
    const uint32_t* eye_index_address() const { return &eye_; }
    bool running() const { return running_.load(std::memory_order_acquire); }
    bool initialised() const { return initialised_.load(std::memory_order_acquire); }
    void set_send_thread(plat::ThreadId thread) { sendThread_.store(thread, std::memory_order_release); }
    plat::ThreadId send_thread() const { return sendThread_.load(std::memory_order_acquire); }
    OutputSlot& slot(uint32_t index) { return slots_[index % kSlotCount]; }
    // The slot a frame-ready message names (by the address of its sequence number).
    OutputSlot* SlotOfSequenceAddress(uint64_t address);
    uint32_t frames_since_key() const { return framesSinceKey_.load(std::memory_order_relaxed); }
    const EncoderSettings& settings() const { return settings_; }
    // The next picture queued becomes an IDR with its parameter sets (for a
    // headset that starts a new stream). Any thread.
    void RequestIdr() { recoverWithIdr_.store(true); }
    // Packets the output side had to drop (no free slot, or too large).
    uint64_t dropped_packets() const { return dropped_.load(std::memory_order_relaxed); }

protected:
    // Whether the next picture must be an IDR by the GOP rhythm, the frame's
    // flags or the debug keys; also steps the GOP down when asked. Resets the
    // count of frames since the last key frame when it says yes.
    struct PictureDecision {
        bool idr = false;
        bool periodic = false;  // by the GOP rhythm (or to recover from a drop)
    };
    PictureDecision DecidePicture(const QueuedFrameConfig& frame);

    // The output side: the slot the next packet goes to, or null when the send
    // thread has not freed it yet (the packet must then be dropped).
    OutputSlot* NextFreeSlot();
    // Records a drop: logged, counted, and the next picture becomes an IDR so
    // the headset can recover.
    void DropPacket(const char* why, size_t size);
    // After a drop, the pictures the encoder already had refer to the lost one and
    // cannot be decoded: they are skipped until the next key packet. True when
    // this packet may go out.
    bool PassesAfterDrop(bool key, size_t size);
    // Publishes a filled slot to the send thread and moves on to the next one.
    void PublishSlot(OutputSlot& slot, uint32_t size, uint64_t sequence, bool key);
    // Whether the host's texture is an R8G8B8A8 picture of the encoder's size; the first
    // few misfits are logged, so a host that keeps sending them does not flood the log.
    bool TextureFits(plat::gpu::Texture2D* texture, const EncoderInitParams& params);
    // Key test of the chosen codec: SPS first (H.264) or VPS first (HEVC).
    bool IsKeyPacket(const uint8_t* data, size_t size) const;
    void set_initialised(bool on) { initialised_.store(on, std::memory_order_release); }
    void set_running(bool on) { running_.store(on, std::memory_order_release); }
    void set_hevc(bool on) { hevc_ = on; }
    bool hevc() const { return hevc_; }

private:
    uint32_t eye_ = 0;
    EncoderSettings settings_;
    std::atomic<bool> running_{false};
    std::atomic<bool> initialised_{false};
    std::atomic<plat::ThreadId> sendThread_{0};
    OutputSlot slots_[kSlotCount];
    std::unique_ptr<uint8_t[]> slotMemory_;
    std::atomic<uint32_t> slotCounter_{0};
    std::atomic<uint32_t> framesSinceKey_{0};
    std::atomic<bool> recoverWithIdr_{false};
    std::atomic<bool> awaitingKey_{false};
    std::atomic<uint64_t> dropped_{0};
    uint32_t rejectedTextures_ = 0;
    bool hevc_ = false;
};

}  // namespace framecast
