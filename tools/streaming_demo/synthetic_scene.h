#pragma once
// What the demo host "renders": a moving picture per eye and a head pose per frame.
#include <cstdint>

#include "Framecast/PoseRecord.h"
#include "plat/gpu/device.h"

namespace demo {

// The head pose of frame n: a slow turn about the vertical axis and a small sway.
PoseRecord SyntheticPose(uint64_t frame, uint64_t poseTimeUs);
float SyntheticDepth(uint64_t frame);

// Draws frame n of an eye into a mapped R8G8B8A8 picture: a gradient with a bar
// that moves across the picture, shifted between the eyes.
void DrawEye(uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height, uint64_t frame, uint32_t eye);

}  // namespace demo
