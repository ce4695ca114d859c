/*
 * Turns cursor movement between calls into a head pose. Each call to Next compares the cursor with
 * last_, lets the first pressed control in the chain change the kept orientation or position, and
 * copies both into a new record. Because the state builds up from call to call, the pose stays put
 * while no control is held.
 */
#include "pose/MouseFeeder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace HLX {
namespace {

struct Quat {
    float x, y, z, w;
};

struct Vec3 {
    float x, y, z;
};

constexpr float kRadiansPerPixel = std::numbers::pi_v<float> / 180.0f;
constexpr float kUnitsPerPixel = 0.02f;

// The axis must have unit length for the result to be a unit quaternion. The angle is in radians.
Quat AxisAngle(Vec3 axis, float angle) {
    const float s = std::sin(angle / 2.0f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)};
}

// Hamilton product a ⊗ b.
Quat Multiply(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// q v q*.
Vec3 Rotate(const Quat& q, Vec3 v) {
    // The conjugate stands in for the inverse, which holds only for a unit q.
    const Quat p = Multiply(Multiply(q, {v.x, v.y, v.z, 0.0f}), {-q.x, -q.y, -q.z, q.w});
    return {p.x, p.y, p.z};
}

}  // namespace

PoseRecord MouseFeeder::Next(uint64_t nowUs) {
    using plat::input::Control;
    const plat::input::CursorPosition cursor = plat::input::cursor_position();
    const float dx = static_cast<float>(static_cast<int64_t>(cursor.x) - last_.x);
    const float dy = static_cast<float>(static_cast<int64_t>(cursor.y) - last_.y);
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

    if (plat::input::is_down(Control::RightButton)) {
        // Stops at 90 degrees up or down, so the view can't tip over backwards; yaw has no limit.
        pitch_ = std::clamp(pitch_ - dy * kRadiansPerPixel, -kHalfPi, kHalfPi);
        yaw_ += dx * kRadiansPerPixel;
        const Quat q = Multiply(AxisAngle({1, 0, 0}, pitch_), AxisAngle({0, 1, 0}, yaw_));
        orientation_[0] = q.x;
        orientation_[1] = q.y;
        orientation_[2] = q.z;
        orientation_[3] = q.w;
    } else if (plat::input::is_down(Control::LeftButton)) {
        // Built from yaw alone, so looking up or down doesn't change the walking height. At yaw 0
        // forward is +z, and 50 pixels of vertical movement add 50 * 0.02 = 1 unit to z.
        const Quat q = AxisAngle({0, 1, 0}, -yaw_);
        const Vec3 forward = Rotate(q, {0, 0, 1});
        const Vec3 right = Rotate(q, {1, 0, 0});
        const float ahead = dy * kUnitsPerPixel;
        const float aside = dx * kUnitsPerPixel;
        position_[0] += forward.x * ahead + right.x * aside;
        position_[1] += forward.y * ahead + right.y * aside;
        position_[2] += forward.z * ahead + right.z * aside;
    } else if (plat::input::is_down(Control::MiddleButton)) {
        position_[1] += dy * kUnitsPerPixel;
    } else if (plat::input::is_down(Control::EscapeKey)) {
        // pitch_ and yaw_ stay, so the next right-button drag rebuilds the orientation from the
        // old angles.
        orientation_[0] = orientation_[1] = orientation_[2] = 0.0f;
        orientation_[3] = 1.0f;
        position_[0] = position_[1] = position_[2] = 0.0f;
    }
    // Updated even with no button held; otherwise the next press would apply all the movement made
    // since the last one.
    last_ = cursor;

    PoseRecord out{};
    for (int i = 0; i < 4; ++i) out.orientation[i] = orientation_[i];
    // The sign flips on output: a kept z of 1 is reported as -1.
    for (int i = 0; i < 3; ++i) out.position[i] = -position_[i];
    out.timestamp = nowUs;
    out.poseTime = 0;
    out.valid = 1;
    return out;
}

}  // namespace HLX
