/*
 * Appends encoded video for one eye to a raw file, optionally putting an SEI unit with the frame's
 * metadata before each picture. Whole frames and slices take separate entry points that share the
 * file handle and the SEI writer. If the file could not be opened, nothing is written and both
 * report 0 bytes, yet frame records are still released.
 */
#include "sinks/HLXFileSink.h"

#include "HLXUtils/ByteArray.h"
#include "HLXUtils/HLXSettings.h"
#include "HLXUtils/Log.h"
#include "sinks/FrameConfigRelease.h"

namespace HLX {

const uint8_t HLXFileSink::kSeiUuid[16] = {0xb6, 0xd9, 0xb0, 0x13, 0x5e, 0x94, 0x45, 0x19,
                                           0x8b, 0x35, 0x8f, 0x62, 0x1e, 0x13, 0x28, 0x90};

HLXFileSink::HLXFileSink(uint32_t eye, const std::string& path, bool addSEINAL) : addSEINAL_(addSEINAL), eye_(eye) {
    file_ = std::fopen(ToNativePath(path).c_str(), "wb");
    if (!file_) Log(5, nullptr, "Failed to create \"%s\"", path.c_str());
}

HLXFileSink::~HLXFileSink() {
    if (file_) std::fclose(file_);
}

size_t HLXFileSink::WriteUnregisteredSEIData(const uint8_t* sei, int32_t seiSize, uint64_t timestamp) {
    if (!sei || seiSize <= 0 || !file_) return 0;
    const size_t size = static_cast<size_t>(seiSize);
    // The log reads seven 4-byte floats, so a shorter record is still written but not logged.
    if (size >= 28) {
        Log(0, nullptr, "FileSink%u::ProcessSample TS=%lld Position(%f, %f, %f),Orientation(%f, %f, %f, %f)", eye_,
            static_cast<long long>(timestamp), ByteArrayToFloat(sei), ByteArrayToFloat(sei + 4),
            ByteArrayToFloat(sei + 8), ByteArrayToFloat(sei + 12), ByteArrayToFloat(sei + 16),
            ByteArrayToFloat(sei + 20), ByteArrayToFloat(sei + 24));
    }
    // Four-byte start code, NAL header of type 6 (SEI), then payload type 5, user data
    // unregistered.
    const uint8_t head[] = {0, 0, 0, 1, 0x06, 5};
    std::fwrite(head, 1, sizeof head, file_);
    // The payload size as the standard codes it: 0xFF for every whole 255, then the rest (also
    // when the rest is 0, so a size of exactly 255 is not read as a continuation).
    size_t payloadSize = size + sizeof kSeiUuid;
    // The size counts the identifier but not the 03 bytes inserted below: 300 bytes of metadata
    // give 316, coded FF 3D.
    for (; payloadSize >= 255; payloadSize -= 255) std::fputc(0xFF, file_);
    std::fputc(static_cast<int>(payloadSize), file_);
    std::fwrite(kSeiUuid, 1, sizeof kSeiUuid, file_);
    // No start code may appear inside the unit: 00 00 followed by a byte below 4 gets a 03 between.
    for (size_t i = 0; i < size;) {
        if (i + 2 < size && sei[i] == 0 && sei[i + 1] == 0 && sei[i + 2] < 4) {
            const uint8_t escaped[] = {0, 0, 3};
            std::fwrite(escaped, 1, sizeof escaped, file_);
            // Only the two zeros are consumed, so the third byte can begin another pair: 00 00 00
            // 00 01 becomes 00 00 03 00 00 03 01.
            i += 2;
        } else {
            std::fputc(sei[i], file_);
            i += 1;
        }
    }
    // The stop bit and its zero padding, which end the unit.
    std::fputc(0x80, file_);
    return size;
}

size_t HLXFileSink::ProcessFrame(const uint8_t* data, size_t size, FrameConfig* cfg, const uint32_t*, uint32_t) {
    const uint64_t timestamp = cfg ? cfg->timestamp : 0;
    Log(2, nullptr, "FileSink%u Frame Size = %d, TS = %u (%lld)", eye_, static_cast<int>(size),
        static_cast<uint32_t>(timestamp), static_cast<long long>(timestamp));
    size_t written = 0;
    if (file_) {
        if (addSEINAL_ && cfg &&
            WriteUnregisteredSEIData(cfg->SEIData, cfg->SEISize, timestamp) != static_cast<size_t>(cfg->SEISize))
            Log(4, nullptr, "%s failed",
                "WriteUnregisteredSEIData(frameConfig->SEIData, frameConfig->SEISize) == frameConfig->SEISize");
        if (data && size) written = std::fwrite(data, 1, size, file_);
    }
    ReleaseFrameConfig(cfg);
    return written;
}

size_t HLXFileSink::ProcessSlice(const uint8_t* data, size_t size, FrameConfig* cfg, bool lastSlice) {
    const uint64_t timestamp = cfg ? cfg->timestamp : 0;
    Log(2, nullptr, "FileSink%u Slice Size = %d, TS = %u (%lld)", eye_, static_cast<int>(size),
        static_cast<uint32_t>(timestamp), static_cast<long long>(timestamp));
    size_t written = 0;
    if (file_) {
        if (addSEINAL_ && sliceStart_ && cfg) WriteUnregisteredSEIData(cfg->SEIData, cfg->SEISize, timestamp);
        if (data && size) written = std::fwrite(data, 1, size, file_);
    }
    // The slice after a last one opens a new frame, so the SEI unit goes out once per frame.
    sliceStart_ = lastSlice;
    // The record serves all slices of its frame, so the caller must not use it after the last.
    if (lastSlice) ReleaseFrameConfig(cfg);
    return written;
}

}  // namespace HLX
