#pragma once
// The motion a joint produces from its coordinates and velocities.

#include <span>
#include <utility>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "korvane_math/vec.hpp"
#include "velorin_core/model/joint.hpp"

namespace velorin_core::model::joint::kinematics {

using korvane_math::Quat;
using korvane_math::Vec3;
using korvane_math::spatial::MotionVector;
using korvane_math::spatial::PluckerTransform;

// A ball joint at q = (x, y, z, w) turning at qd: the rotation of q in the
// product form, not normalised (a quaternion of norm n scales it by n²), no
// translation; joint velocity (qd; 0).
inline std::pair<PluckerTransform, MotionVector> calc_spherical(const float* q, const float* qd) {
    const Quat quat{q[0], q[1], q[2], q[3]};
    return {PluckerTransform{quat.rotation_matrix(), Vec3::zero()},
            MotionVector{Vec3{{qd[0], qd[1], qd[2]}}, Vec3::zero()}};
}

// The joint transform J (child-of-joint-frame pose) for the coordinates at
// `q` (the joint's first coordinate).
inline PluckerTransform joint_transform(const Joint& joint, const float* q) {
    switch (joint.type) {
        case JointType::Hinge:
            return {korvane_math::axis_angle_matrix(joint.axis, q[0]), Vec3::zero()};
        case JointType::Slide:
            return {korvane_math::Mat3::identity(), q[0] * joint.axis};
        case JointType::R3:
            return {Quat{q[0], q[1], q[2], q[3]}.rotation_matrix(), Vec3::zero()};
        case JointType::T3:
            return {korvane_math::Mat3::identity(), Vec3{{q[0], q[1], q[2]}}};
    }
    return PluckerTransform::identity();
}

// The joint velocity vJ in the link frame for the velocities at `qd`.
inline MotionVector joint_velocity(const Joint& joint, const float* qd) {
    switch (joint.type) {
        case JointType::Hinge:
            return {qd[0] * joint.axis, Vec3::zero()};
        case JointType::Slide:
            return {Vec3::zero(), qd[0] * joint.axis};
        case JointType::R3:
            return {Vec3{{qd[0], qd[1], qd[2]}}, Vec3::zero()};
        case JointType::T3:
            return {Vec3::zero(), Vec3{{qd[0], qd[1], qd[2]}}};
    }
    return MotionVector::zero();
}

// The link's frame in its parent: the fixed joint frame F moved by J,
// R = R_F·R_J, p = p_F + R_F·p_J.
inline PluckerTransform link_local_transform(const PluckerTransform& fixed, const PluckerTransform& motion) {
    return PluckerTransform::mul_transform(motion, fixed);
}

}  // namespace velorin_core::model::joint::kinematics
