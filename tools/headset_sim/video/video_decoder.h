#pragma once
// One eye's decoder: H.264 or HEVC access units in, decoded pictures counted.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace headset {

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    struct Result {
        int pictures = 0;  // pictures that came out for this unit
        bool error = false;
        uint32_t width = 0;
        uint32_t height = 0;
        // Mean luma of the last picture, so callers can tell pictures apart.
        double meanLuma = 0;
    };
    // Decodes one access unit (the codec is fixed by the first unit).
    Result Decode(const uint8_t* data, size_t size, bool hevc);

private:
    bool Open(bool hevc);
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace headset
