/*
 * Computes a head pose, a depth and eye pictures purely from the frame number, so equal inputs
 * give equal output and no state is kept between calls. SyntheticPose takes its depth from
 * SyntheticDepth.
 */
#include "synthetic_scene.h"

#include <cmath>

namespace demo {

// The orientation is a quaternion about y, hence the half angle. At 0.02 radians a frame, a full
// turn takes about 314 frames.
PoseRecord SyntheticPose(uint64_t frame, uint64_t poseTimeUs) {
    const double angle = 0.02 * static_cast<double>(frame);
    PoseRecord pose{};
    pose.valid = 1;
    pose.orientation[0] = 0.0f;
    pose.orientation[1] = static_cast<float>(std::sin(angle / 2));
    pose.orientation[2] = 0.0f;
    pose.orientation[3] = static_cast<float>(std::cos(angle / 2));
    pose.position[0] = static_cast<float>(0.1 * std::sin(angle));
    pose.position[1] = 1.6f;
    pose.position[2] = static_cast<float>(0.1 * std::cos(angle));
    pose.timestamp = frame;
    pose.depth = SyntheticDepth(frame);
    pose.poseTime = poseTimeUs;
    return pose;
}

float SyntheticDepth(uint64_t frame) {
    // Climbs from 1.0 to 1.999, then starts over: frame 1250 gives 1.25.
    return 1.0f + static_cast<float>(frame % 1000) * 0.001f;
}

void DrawEye(uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height, uint64_t frame, uint32_t eye) {
    const uint32_t barWidth = width / 10 + 1;
    // With width 256, frame 10 and eye 1 this is 60 + 32 = 92.
    const uint32_t barLeft = static_cast<uint32_t>((frame * 6 + eye * width / 8) % width);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * rowPitch;
        const uint8_t g = static_cast<uint8_t>(y * 255 / height);
        for (uint32_t x = 0; x < width; ++x) {
            // Adding width first keeps the unsigned subtraction from going below zero and wraps
            // the bar round the right edge: with width 256 and barLeft 250, x = 3 gives 9, inside
            // the 26 pixel bar.
            const bool bar = (x + width - barLeft) % width < barWidth;
            uint8_t* p = row + size_t{4} * x;
            p[0] = bar ? 240 : static_cast<uint8_t>(x * 255 / width);
            p[1] = bar ? 240 : g;
            p[2] = bar ? 32 : static_cast<uint8_t>(eye ? 160 : 64);
            p[3] = 255;
        }
    }
}

}  // namespace demo
