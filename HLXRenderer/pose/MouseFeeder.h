#pragma once
// Steers the head pose with the PC's mouse, for trying a host without a headset:
//   right button held:  look around (pitch from vertical, yaw from horizontal movement);
//   left button held:   walk (forward and sideways, in the direction the head faces);
//   middle button held: rise and sink;
//   Escape:             back to the start pose (the look angles are kept).
// One degree per pixel and 0.02 units per pixel.
#include <cstdint>

#include "plat/input/mouse_keyboard.h"
#include "records/PoseRecord.h"

namespace HLX {

class MouseFeeder {
public:
    // The next pose from the current mouse state, stamped nowUs.
    PoseRecord Next(uint64_t nowUs);

    float Pitch() const { return pitch_; }
    float Yaw() const { return yaw_; }

private:
    plat::input::CursorPosition last_{};
    float pitch_ = 0.0f;  // radians
    float yaw_ = 0.0f;
    float orientation_[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    float position_[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace HLX
