// One actuator per revolute and prismatic joint, its kind and gains from the
// joint's drive; per-degree gains of revolute drives become per-radian ones.

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "compile_joint_types.hpp"

namespace usd2kvr::compile {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// An unset, NaN or infinite gain counts as zero, so it fails the "> 0" tests that choose the
// actuator kind.
float finite_or_zero(const std::optional<float>& v) { return v && std::isfinite(*v) ? *v : 0.0f; }

}  // namespace

// The kind is settled by the first case that fits: no drive gives a motor, an acceleration drive a
// motor, positive stiffness a position actuator, positive damping alone a velocity actuator, and
// anything else a motor.
kvr::actuator::Actuator build_actuator(const MovableJoint& joint) {
    namespace act = kvr::actuator;
    act::Actuator out;
    out.name = fmt::format("{}_actuator", joint.name);
    out.target = act::actuator_target::Joint{joint.name};
    out.gear = {1, 0, 0, 0, 0, 0};
    // Gains are divided by this, so a revolute stiffness of 10 per degree becomes about 573 per
    // radian, while prismatic gains pass unchanged.
    const float u = joint.joint_type == kvr::multibody::joint::JointType::Revolute ? kDegreesToRadians : 1.0f;
    std::optional<kvr::physics::Range> force_range;
    if (joint.drive && joint.drive->max_force) {
        const float m = *joint.drive->max_force;
        // A limit of 50 gives [-50, 50]. Negative, NaN, infinite or huge values leave the force
        // unlimited, since NaN fails both comparisons; zero is kept as a real limit.
        if (m >= 0.0f && m < 3e38f) force_range = kvr::physics::Range{-m, m};
    }
    out.forcerange = force_range;
    if (!joint.drive) {
        out.actuator_type = act::actuator_type::Motor{};
        return out;
    }
    const auto& d = *joint.drive;
    if (d.drive_type == graph::schema::joint::UsdDriveType::Acceleration) {
        out.actuator_type = act::actuator_type::Motor{};
        // The control of a plain motor is bounded by the same range as its force.
        out.ctrlrange = force_range;
        return out;
    }
    const float s = finite_or_zero(d.stiffness);
    const float damping = finite_or_zero(d.damping);
    if (s > 0.0f) {
        out.actuator_type = act::PositionParam{s / u, damping / u, act::DampingType::Kv, 0.0f, true};
        float lower = joint.lower.value_or(-kInf);
        float upper = joint.upper.value_or(kInf);
        // Reversed limits, such as lower 1 and upper -1, are both dropped. The negated test also
        // catches NaN, which "upper < lower" would let through. Equal limits stay.
        if (joint.lower && joint.upper && !(upper >= lower)) {
            lower = -kInf;
            upper = kInf;
        }
        // With one limit given the range is half open: lower -0.5 alone gives [-0.5, inf]. With
        // neither, no control range is set.
        if (!(lower == -kInf && upper == kInf)) out.ctrlrange = kvr::physics::Range{lower, upper};
        return out;
    }
    if (damping > 0.0f) {
        out.actuator_type = act::actuator_type::Velocity{damping / u};
        return out;
    }
    out.actuator_type = act::actuator_type::Motor{};
    out.ctrlrange = force_range;
    return out;
}

void record_consumed_drive_diagnostics(const std::string& source, const graph::schema::joint::UsdPhysicsDriveApi& drive,
                                       const std::string& joint, diagnostic::ConverterDiagnostics& diagnostics) {
    constexpr const char* kTargets = "non-zero initial drive targets are not represented by KVR actuators";
    // Written as a negated equality so that a NaN target is reported too, while unset and zero
    // targets stay silent.
    if (drive.target_position && !(*drive.target_position == 0.0f))
        diagnostics.record_unsupported_path(source, joint, fmt::format("drive:{}:physics:targetPosition", drive.name), kTargets);
    if (drive.target_velocity && !(*drive.target_velocity == 0.0f))
        diagnostics.record_unsupported_path(source, joint, fmt::format("drive:{}:physics:targetVelocity", drive.name), kTargets);
    // build_actuator makes such a drive a plain motor and drops its stiffness and damping, hence
    // the record.
    if (drive.drive_type == graph::schema::joint::UsdDriveType::Acceleration)
        diagnostics.record_unsupported_path(source, joint, fmt::format("drive:{}:physics:type", drive.name),
                                            "only force DriveAPI semantics are converted");
}

void compile_movable_joint(MovableJoint joint, CompileContext& context) {
    // Ball joints get no actuator.
    if (joint.joint_type == kvr::multibody::joint::JointType::Ball) return;
    context.actuators.push_back(build_actuator(joint));
}

}  // namespace usd2kvr::compile
