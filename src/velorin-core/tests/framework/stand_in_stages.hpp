/*
 * Turns one table of names and paths into empty stage types that a graph can hold by type. Their
 * run functions ignore the context, so adding them affects the layout of a graph but does no work
 * when it runs.
 */
#pragma once
// Empty stand-ins for the stages that the collision and model-component
// libraries add to the graphs, so that whole graphs can be checked.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace stand_in {

// X is a macro taking a type name and a path, applied once per row. The list stays defined after
// this header, so a file that includes it can expand the same rows with its own macro. In each row
// the path ends with the type name; keep the two in step.
#define VELORIN_STAND_IN_STAGES(X)                                                                         \
    X(BroadPhase, "velorin_broadphase::impls::plugin::BroadPhase")                                         \
    X(BroadPhaseReportStage, "velorin_broadphase::impls::plugin::BroadPhaseReportStage")                   \
    X(CollisionStage, "velorin_collision::plugin::CollisionStage")                                         \
    X(ComputeContactForces, "velorin_collision::low::force::ComputeContactForces")                         \
    X(ContactReportStage, "velorin_collision::low::report::ContactReportStage")                            \
    X(ComputeSurfaceVels, "velorin_conveyor::ComputeSurfaceVels")                                          \
    X(UpdateTendonKinematics, "velorin_tendon::low::plugin::UpdateTendonKinematics")                       \
    X(UpdateActivationEarly, "velorin_actuator::low::activation::UpdateActivationEarly")                   \
    X(UpdateActivation, "velorin_actuator::low::activation::UpdateActivation")                             \
    X(UpdateKinematicsSensorStage, "velorin_sensors::low::stage::kinematics::UpdateKinematicsSensorStage") \
    X(UpdateRaycastSensorStage, "velorin_sensors::low::stage::raycast::UpdateRaycastSensorStage")          \
    X(UpdateDynamicsSensorStage, "velorin_sensors::low::stage::dynamics::UpdateDynamicsSensorStage")

#define VELORIN_DECLARE_STAND_IN(name, path)                          \
    struct name {                                                     \
        static constexpr std::string_view kTypePath = path;           \
        static void run(const velorin_core::pipeline::RunContext&) {} \
    };
// The first row, for example, becomes struct BroadPhase whose kTypePath is
// "velorin_broadphase::impls::plugin::BroadPhase". The helper macro is dropped right after this
// use.
VELORIN_STAND_IN_STAGES(VELORIN_DECLARE_STAND_IN)
#undef VELORIN_DECLARE_STAND_IN

}  // namespace stand_in
