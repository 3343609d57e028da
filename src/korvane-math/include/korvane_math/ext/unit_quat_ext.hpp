#pragma once
// Unit-quaternion constructors shared by the importers and the dynamics.

#include <cstdint>

#include "korvane_math/vec.hpp"

namespace korvane_math::ext {

struct UnitQuatExt {
    // Q_first(a)·Q_second(b)·Q_third(c) with the axes of the sequence:
    // 0 zyx, 1 zxy, 2 yxz, 3 yzx, 4 xyz, 5 xzy. Sequence 0 with (yaw, pitch,
    // roll) is the roll-pitch-yaw rotation Rz(yaw)·Ry(pitch)·Rx(roll).
    // Sequences above 5 are treated as 0.
    static Quat from_euler(uint8_t sequence, float a, float b, float c);
};

}  // namespace korvane_math::ext
