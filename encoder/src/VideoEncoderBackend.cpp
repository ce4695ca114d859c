#include "VideoEncoder.h"

namespace framecast {

// No hardware encoder back-end is built into this version of the library, so
// every session runs without one: its operations succeed and send nothing.
std::unique_ptr<VideoEncoder> CreateVideoEncoderBackend(uint32_t) {
    return nullptr;
}

}  // namespace framecast
