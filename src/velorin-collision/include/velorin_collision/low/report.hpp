#pragma once
// Stages: copies of the step's contact forces and collider-to-contact map into
// the world's ContactReport while the model's report switches ask for them;
// a switch that is off (or disabled contacts or constraints) drops its part.
// Forward kinematics finds the contacts again and solves no forces: its two
// stages keep the last step's forces with the contacts they act at, and list
// the touching colliders of the contacts it found.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_collision::low::report {

struct ContactReportStage {
    static constexpr std::string_view kTypePath = "velorin_collision::low::report::ContactReportStage";
    static void run(const velorin_core::pipeline::RunContext& context);
};

// Forward kinematics, before the collision stage replaces the step's contacts.
struct KeepSteppedForces {
    static constexpr std::string_view kTypePath = "velorin_collision::low::report::KeepSteppedForces";
    static void run(const velorin_core::pipeline::RunContext& context);
};

// Forward kinematics, after the collision stage: a report that lists touching
// colliders lists those of the new contacts.
struct ForwardContactReport {
    static constexpr std::string_view kTypePath = "velorin_collision::low::report::ForwardContactReport";
    static void run(const velorin_core::pipeline::RunContext& context);
};

}  // namespace velorin_collision::low::report
