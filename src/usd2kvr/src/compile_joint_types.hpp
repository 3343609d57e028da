#pragma once
// What the joint phase hands the actuator pass.

#include <optional>
#include <string>

#include "usd2kvr/compile_context.hpp"

namespace usd2kvr::compile {

// π/180 in single precision: USD joint angles and drive gains are per degree.
inline constexpr float kDegreesToRadians = 0.017453292f;

struct MovableJoint {
    std::string name;
    std::optional<graph::schema::joint::UsdPhysicsDriveApi> drive;
    std::optional<float> lower;
    std::optional<float> upper;
    kvr::Vec3 axis{};
    kvr::multibody::joint::JointType joint_type = kvr::multibody::joint::JointType::Revolute;
};

kvr::actuator::Actuator build_actuator(const MovableJoint& joint);
void record_consumed_drive_diagnostics(const std::string& source, const graph::schema::joint::UsdPhysicsDriveApi& drive,
                                       const std::string& joint, diagnostic::ConverterDiagnostics& diagnostics);
void compile_movable_joint(MovableJoint joint, CompileContext& context);

}  // namespace usd2kvr::compile
