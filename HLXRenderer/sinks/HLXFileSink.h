#pragma once
// The encoded video of one eye into a file, each frame preceded by an SEI unit (user data,
// unregistered) that carries the frame's metadata, so a recording keeps the poses it was
// rendered for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Framecast/IEncOutputSink.h"

namespace HLX {

class HLXFileSink : public IEncOutputSink {
public:
    // The identifier of the SEI unit that carries the frame metadata.
    static const uint8_t kSeiUuid[16];

    HLXFileSink(uint32_t eye, const std::string& path, bool addSEINAL);
    ~HLXFileSink() override;
    HLXFileSink(const HLXFileSink&) = delete;
    HLXFileSink& operator=(const HLXFileSink&) = delete;

    size_t ProcessFrame(const uint8_t* data, size_t size, FrameConfig* cfg, const uint32_t* sliceOffsets,
                        uint32_t sliceCount) override;
    size_t ProcessSlice(const uint8_t* data, size_t size, FrameConfig* cfg, bool lastSlice) override;

    bool IsOpen() const { return file_ != nullptr; }
    // Writes the SEI unit for sei; returns the bytes of sei it carries (0 for none).
    size_t WriteUnregisteredSEIData(const uint8_t* sei, int32_t seiSize, uint64_t timestamp);

private:
    std::FILE* file_ = nullptr;
    bool addSEINAL_;
    bool sliceStart_ = true;
    uint32_t eye_;
};

}  // namespace HLX
