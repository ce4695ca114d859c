#pragma once
// Cuts the encoder's TCP byte stream into frames (62-byte header, then one NAL
// unit) and builds each eye's access units from them: a unit whose first NAL
// is picture data ends the access unit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "access_unit_assembler.h"
#include "framecast_wire.h"

namespace headset {

class TcpFrameReader {
public:
    static constexpr size_t kMaxUnitBytes = 6291456;

    TcpFrameReader();
    // Feeds received bytes; calls onFrame(header, unit, size) per complete frame.
    // False on a frame the stream cannot hold (bad length): the connection is unusable.
    bool Feed(const uint8_t* data, size_t size,
              const std::function<void(const TcpFrameHeader&, const uint8_t*, size_t)>& onFrame);

private:
    std::vector<uint8_t> buffer_;
    size_t have_ = 0;
};

// One eye's access units from TCP frames.
class TcpUnitAssembler {
public:
    TcpUnitAssembler();
    const AccessUnit* Add(const TcpFrameHeader& header, const uint8_t* unit, size_t size);
    uint64_t damaged_units() const { return damaged_; }

private:
    std::vector<uint8_t> buffer_;
    size_t size_ = 0;
    AccessUnit unit_;
    uint64_t damaged_ = 0;
};

}  // namespace headset
