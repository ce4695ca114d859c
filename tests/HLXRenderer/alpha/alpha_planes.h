#pragma once
// Alpha planes for the coder's tests and benchmark: the content kinds an overlay produces.
#include <cstdint>
#include <random>
#include <vector>

namespace alpha_test {

enum class Content { Transparent, Opaque, UiLike, Noise };

inline const char* ContentName(Content c) {
    switch (c) {
        case Content::Transparent:
            return "transparent";
        case Content::Opaque:
            return "opaque";
        case Content::UiLike:
            return "ui-like";
        case Content::Noise:
            return "noise";
    }
    return "?";
}

// A plane of width x height at rowPitch; `phase` moves the UI content between frames.
inline std::vector<uint8_t> MakePlane(Content content, uint32_t width, uint32_t height, uint32_t rowPitch,
                                      uint32_t phase = 0, uint32_t seed = 1) {
    std::vector<uint8_t> plane(static_cast<size_t>(rowPitch) * (height - 1) + width, 0);
    std::mt19937 random(seed + phase);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t a = 0;
            switch (content) {
                case Content::Transparent:
                    a = 0;
                    break;
                case Content::Opaque:
                    a = 255;
                    break;
                case Content::Noise:
                    a = static_cast<uint8_t>(random());
                    break;
                case Content::UiLike: {
                    // A translucent panel with a soft edge, an opaque button and a gradient bar.
                    const uint32_t px = x + phase * 3;
                    if (x > width / 8 && x < width * 7 / 8 && y > height / 4 && y < height * 3 / 4) a = 180;
                    if (x == width / 8 + 1 || x == width * 7 / 8 - 1) a = 90;
                    if (px % 256 > 40 && px % 256 < 120 && y > height / 2 && y < height / 2 + 40) a = 255;
                    if (y > height * 7 / 8) a = static_cast<uint8_t>(x * 255 / width);
                    break;
                }
            }
            plane[static_cast<size_t>(y) * rowPitch + x] = a;
        }
    }
    return plane;
}

}  // namespace alpha_test
