/*
 * Decides which pictures become key frames and passes encoded packets to the send thread through a
 * ring of fixed slots. Prepare must succeed before a slot is used, since it gives each one its
 * memory. A slot's byte count carries its ownership: PublishSlot sets it and NextFreeSlot waits
 * for zero. DropPacket raises two marks: DecidePicture turns one into an IDR, while
 * PassesAfterDrop holds packets back on the other until a key packet comes.
 */
#include "VideoEncoder.h"

#include <cstring>
#include <new>
#include <string>

#include "DebugFlags.h"
#include "FramecastLog.h"
#include "GopLadder.h"
#include "StreamCodec.h"

namespace framecast {

uint32_t QueuedFrameConfig::flags() const {
    uint32_t value;
    // Copied bytewise because the record is a plain byte array with no alignment promised for a
    // 32-bit read.
    std::memcpy(&value, encoderPart + offsetof(FrameConfig, flags), sizeof value);
    return value;
}

VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::Prepare(uint32_t eye, const EncoderSettings& settings) {
    eye_ = eye;
    settings_ = settings;
    hevc_ = settings.hevc == 1;
    set_running(true);
    slotCounter_ = 0;
    framesSinceKey_ = 0;
    recoverWithIdr_ = false;
    awaitingKey_ = false;
    // One block of 8 * 6291456 = 50331648 bytes; slot 2 starts at byte 12582912.
    slotMemory_.reset(new (std::nothrow) uint8_t[size_t{kSlotCount} * kSlotBytes]);
    if (!slotMemory_) return false;
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        slots_[i].data = slotMemory_.get() + size_t{i} * kSlotBytes;
        slots_[i].size.store(0);
        slots_[i].sequence = 0;
    }
    return true;
}

OutputSlot* VideoEncoder::SlotOfSequenceAddress(uint64_t address) {
    // The address is only compared, never dereferenced, so an unknown one yields null.
    for (auto& s : slots_)
        if (reinterpret_cast<uint64_t>(&s.sequence) == address) return &s;
    return nullptr;
}

VideoEncoder::PictureDecision VideoEncoder::DecidePicture(const QueuedFrameConfig& frame) {
    PictureDecision decision;
    const uint32_t flags = frame.flags();
    // The rhythm applies only with tcp at 0. The cast makes a negative GOP huge, so it practically
    // never triggers.
    if (settings_.tcp == 0 && framesSinceKey_.load() >= static_cast<uint32_t>(GopState().load())) {
        decision.idr = decision.periodic = true;
    }
    // The exchange consumes the request, so one request forces one IDR.
    if (recoverWithIdr_.exchange(false)) decision.idr = decision.periodic = true;
    // Taken before the test below, so the key press is used up even when the frame's flag already
    // asks.
    const bool fromDebugKeys = Debug().TakeInsertIdr();
    if ((flags & FrameFlags::kInsertIdr) || fromDebugKeys) {
        decision.idr = true;
        LogText(4, "insert idr");
    }
    if ((flags & FrameFlags::kReconfigure) || Debug().gChangeGop.exchange(false)) {
        const int32_t next = NextLowerGop(GopState().load());
        GopState().store(next);
        LogText(4, "change gop:" + std::to_string(next));
    }
    // Counting restarts at the forced picture, so the pictures queued before its
    // packet comes out do not ask for IDRs of their own.
    if (decision.idr) framesSinceKey_.store(0);
    return decision;
}

OutputSlot* VideoEncoder::NextFreeSlot() {
    // Only the next slot in turn is considered, even if others are free, which keeps packets in
    // order.
    OutputSlot& next = slots_[slotCounter_.load() % kSlotCount];
    return next.size.load(std::memory_order_acquire) == 0 ? &next : nullptr;
}

void VideoEncoder::DropPacket(const char* why, size_t size) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    recoverWithIdr_.store(true);
    awaitingKey_.store(true);
    LogText(2, std::string("output dropped: ") + why + ", " + std::to_string(size) + " bytes; next picture is an IDR");
}

bool VideoEncoder::PassesAfterDrop(bool key, size_t size) {
    if (!awaitingKey_.load()) return true;
    if (key) {
        awaitingKey_.store(false);
        return true;
    }
    dropped_.fetch_add(1, std::memory_order_relaxed);
    LogText(2, "output dropped: refers to a dropped picture, " + std::to_string(size) + " bytes");
    return false;
}

bool VideoEncoder::IsKeyPacket(const uint8_t* data, size_t size) const {
    if (size < 5) return false;
    // Byte 4 is the NAL header after a four-byte start code: 0x67 & 0x1F gives 7, and 0x40 & 0x7E
    // gives 0x40.
    return hevc_ ? (data[4] & 0x7E) == 0x40 : (data[4] & 0x1F) == 7;
}

void VideoEncoder::PublishSlot(OutputSlot& slot, uint32_t size, uint64_t sequence, bool key) {
    if (key)
        framesSinceKey_.store(0);
    else
        framesSinceKey_.fetch_add(1);
    slot.sequence = sequence;
    // Stored after the sequence with release order, so a reader that acquires the size also sees
    // the sequence.
    slot.size.store(size, std::memory_order_release);
    slotCounter_.fetch_add(1);
    const plat::ThreadId thread = send_thread();
    if (thread == 0 ||
        !plat::post_thread_message(thread, kFrameReadyMessage, reinterpret_cast<uint64_t>(&slot.sequence),
                                   reinterpret_cast<int64_t>(&eye_)))
        slot.size.store(0, std::memory_order_release);  // nobody will send it: free it again
}

bool VideoEncoder::TextureFits(plat::gpu::Texture2D* texture, const EncoderInitParams& params) {
    const bool fits = texture != nullptr && texture->desc().width == params.width &&
                      texture->desc().height == params.height &&
                      texture->desc().format == plat::gpu::PixelFormat::R8G8B8A8_UNORM;
    // The counter moves only on a misfit, because && skips it otherwise.
    if (!fits && rejectedTextures_++ < 8)
        LogText(6, "texture rejected: not an R8G8B8A8 texture of " + std::to_string(params.width) + "x" +
                       std::to_string(params.height));
    return fits;
}

}  // namespace framecast
