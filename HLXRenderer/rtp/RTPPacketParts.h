#pragma once
// One packet as its owner describes it: the stream assembles the parts in its own buffer, so the
// owner never copies a payload to put a header in front of it.
#include <cstddef>
#include <cstdint>

namespace HLX {

struct RTPPacketParts {
    bool marker = false;
    uint64_t timestamp = 0;  // the low 32 bits become the RTP timestamp
    // Header extension, first part (the frame's metadata for video).
    size_t extensionPart1Size = 0;
    const uint8_t* extensionPart1 = nullptr;
    // Header extension, second part. Writable: the stream puts the sequence wrap count into its
    // bytes 2-3 before copying it.
    size_t extensionPart2Size = 0;
    uint8_t* extensionPart2 = nullptr;
    // Bytes sent before the payload (fragmentation headers).
    size_t payloadHeaderSize = 0;
    const uint8_t* payloadHeader = nullptr;
    size_t payloadSize = 0;
    const uint8_t* payload = nullptr;

    bool HasExtension() const { return extensionPart1 != nullptr || extensionPart2 != nullptr; }
};

}  // namespace HLX
